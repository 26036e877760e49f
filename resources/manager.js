// The in-page manager ("/manager.js"): a small panel on filtered pages that picks an element to
// hide on this host, switches filtering off and on for the site, folds itself away on this page
// and shows how many items were blocked on the page. Whether it starts folded is the desktop
// program's setting: a page may change nothing beyond its own host. It talks to the local
// server over WebSocket with the key of its own script tag, which it takes out of the page at
// once, and reloads the page when the user's lists change.
(function () {
  'use strict';

  // Taken before any script of the page can run (the tag comes before them all), and used only
  // as taken: the page may replace any of these later, and the key must never pass through a
  // function of the page's, nor sit where one could read it. It lives in this closure only.
  var script = document.currentScript ||
      document.querySelector('script[src*="/manager.js"][guid]');
  var key = script ? script.getAttribute('guid') || '' : '';
  if (script) {
    script.removeAttribute('guid');
  }
  var call = Function.prototype.call;
  var NativeWebSocket = WebSocket;
  var socketSend = call.bind(WebSocket.prototype.send);
  var listen = call.bind(EventTarget.prototype.addEventListener);
  var messageData = call.bind(Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var ownKeys = Object.keys;
  var bareObject = Object.create;

  if (!script) {
    return;
  }
  if (window.top !== window || window.__veqManager) {
    return;
  }
  window.__veqManager = true;

  var inAllowlist = script.getAttribute('inwhitelist') === 'true';
  var autoHide = script.getAttribute('autohide') === 'true';
  // Browsers hide the nonce attribute from the page; the property still holds it.
  var nonce = script.nonce || '';
  var pageHost = location.hostname.toLowerCase();
  var site = pageHost.replace(/^www\./, '');
  var serverHost = new URL(script.src, location.href).host;
  var socketUrl = (location.protocol === 'https:' ? 'wss://' : 'ws://') + serverHost + '/';

  // The socket is touched only through the functions taken above: a getter or setter of the
  // page's on it would hand the page the socket, and with it the replies, which carry the key.
  var socket = null;
  var open = false;
  var nextRequest = 1;
  var pending = {};
  var blocked = 0;

  function send(type, action, fields, onReply) {
    if (!open) {
      return;
    }
    // Without a prototype: JSON.stringify would call a toJSON the page put on Object's.
    var request = bareObject(null);
    request.client = 'GUI';
    request.key = key;
    request.type = type;
    request.action = action;
    request.requestId = String(nextRequest++);
    var names = ownKeys(fields);
    for (var i = 0; i < names.length; i++) {
      request[names[i]] = fields[names[i]];
    }
    if (onReply) {
      pending[request.requestId] = onReply;
    }
    socketSend(socket, stringify(request));
  }

  function onMessage(event) {
    var reply;
    try {
      reply = parse(messageData(event));
    } catch (e) {
      return;
    }
    if (!reply || typeof reply !== 'object') {
      return;
    }
    // Out before anything of the page's can see the reply.
    delete reply.key;
    if (reply.action === 'updated') {
      location.reload();
      return;
    }
    var handler = pending[reply.requestId];
    delete pending[reply.requestId];
    if (handler) {
      handler(reply);
    }
  }

  function connect() {
    socket = new NativeWebSocket(socketUrl);
    listen(socket, 'message', onMessage);
    listen(socket, 'open', function () {
      open = true;
      refreshCounter();
    });
    listen(socket, 'close', function () {
      open = false;
      socket = null;
      setTimeout(connect, 5000);
    });
  }

  // The panel lives in a shadow root so that the page's styles neither reach nor see it.
  var host = document.createElement('div');
  var root = host.attachShadow({mode: 'closed'});
  var style = document.createElement('style');
  style.nonce = nonce;
  style.textContent =
      '.panel{position:fixed;right:12px;bottom:12px;z-index:2147483647;font:13px sans-serif;' +
      'background:#fff;color:#222;border:1px solid #999;border-radius:6px;padding:6px;' +
      'box-shadow:0 2px 8px rgba(0,0,0,.3)}' +
      '.panel.collapsed .body{display:none}' +
      '.badge{cursor:pointer;font-weight:bold}' +
      'button{display:block;width:100%;margin-top:4px;font:inherit;cursor:pointer}' +
      '.overlay{position:fixed;z-index:2147483646;pointer-events:none;' +
      'background:rgba(255,80,80,.3);outline:2px solid #d00}';
  root.appendChild(style);

  var panel = document.createElement('div');
  panel.className = 'panel';
  var badge = document.createElement('div');
  badge.className = 'badge';
  var body = document.createElement('div');
  body.className = 'body';
  var pickButton = document.createElement('button');
  pickButton.textContent = 'Block an element';
  var allowButton = document.createElement('button');
  var hideButton = document.createElement('button');
  hideButton.textContent = 'Hide this panel';
  body.appendChild(allowButton);
  body.appendChild(hideButton);
  panel.appendChild(badge);
  panel.appendChild(body);
  root.appendChild(panel);
  var overlay = document.createElement('div');
  overlay.className = 'overlay';
  overlay.hidden = true;
  root.appendChild(overlay);

  function render() {
    badge.textContent = 'Tessaline: ' + blocked + ' blocked';
    allowButton.textContent = inAllowlist ? 'Filter this site again' : 'Stop filtering this site';
    // Not shown where filtering is off: out of the panel, so that no style can bring it back.
    if (inAllowlist) {
      if (pickButton.parentNode) {
        body.removeChild(pickButton);
      }
    } else if (!pickButton.parentNode) {
      body.insertBefore(pickButton, allowButton);
    }
  }

  function refreshCounter() {
    send('counter', 'get', {domain: site}, function (reply) {
      if (reply.result && reply.count > 0) {
        blocked += reply.count;
        render();
      }
    });
  }

  // The selector offered for a picked element names what stays when the page's layout changes,
  // as a person would: a plain id, then classes that pick out the element, then its attributes,
  // each alone or under the nearest ancestor that has one of these; the path of positions only
  // where nothing else tells the element apart. What picks the element alone comes first, then
  // what picks it among at most kFewElements.
  var kFewElements = 3;
  var kAncestors = 6;
  var kStableAttributes = ['name', 'role', 'aria-label', 'title', 'alt', 'type', 'href', 'src'];

  // Names that frameworks and style tools make up afresh with each build or load: long numbers,
  // hashes, generated prefixes (css-1q2w3e, sc-AxjAm, jsx-123456, Header_title__3xKpQ).
  function looksGenerated(name) {
    return name.length > 40 || /\d{4,}/.test(name) ||
        /^(css|sc|jsx|emotion|styled)-/i.test(name) || /__[A-Za-z0-9]{5,}$/.test(name) ||
        (/[0-9a-f]{6,}/i.test(name) && /\d/.test(name));
  }

  // How many elements the selector matches when the element is among them and they are at most
  // `limit`; 0 otherwise (an invalid selector too).
  function fits(selector, element, limit) {
    var found;
    try {
      found = document.querySelectorAll(selector);
    } catch (e) {
      return 0;
    }
    if (found.length > limit) {
      return 0;
    }
    for (var i = 0; i < found.length; i++) {
      if (found[i] === element) {
        return found.length;
      }
    }
    return 0;
  }

  function quoted(value) {
    return '"' + value.replace(/["\\]/g, '\\$&') + '"';
  }

  // The element's own selectors, by kind, the steadiest kind first.
  function ownSelectors(element) {
    var tag = CSS.escape(element.localName);
    var ids = [];
    if (element.id && !looksGenerated(element.id)) {
      ids.push('#' + CSS.escape(element.id));
    }
    var names = [];
    for (var c = 0; c < element.classList.length; c++) {
      var name = element.classList[c];
      if (!looksGenerated(name) && names.indexOf(name) < 0) {
        names.push(name);
      }
    }
    var classes = names.map(function (name) {
      return '.' + CSS.escape(name);
    });
    for (var a = 0; a < names.length; a++) {
      for (var b = a + 1; b < names.length; b++) {
        classes.push('.' + CSS.escape(names[a]) + '.' + CSS.escape(names[b]));
      }
    }
    var attributes = [];
    for (var n = 0; n < element.attributes.length; n++) {
      var attribute = element.attributes[n];
      var value = attribute.value;
      var known = kStableAttributes.indexOf(attribute.name) >= 0 ||
          /^data-[a-z][a-z0-9-]*$/.test(attribute.name);
      // The rules file holds one rule a line, and a rule its selector in one piece.
      if (known && value && value.length <= 200 && !looksGenerated(value.slice(0, 40)) &&
          !/[\u0000-\u001f{}]|##/.test(value)) {
        attributes.push(tag + '[' + attribute.name + '=' + quoted(value) + ']');
      }
    }
    return [ids, classes, attributes];
  }

  // Of the first kind with a selector that fits, the one that matches fewest; '' when none fits.
  function bestOf(kinds, element, prefix, limit) {
    for (var k = 0; k < kinds.length; k++) {
      var best = '';
      var bestCount = 0;
      for (var i = 0; i < kinds[k].length; i++) {
        var selector = prefix + kinds[k][i];
        var count = fits(selector, element, limit);
        if (count && (!bestCount || count < bestCount)) {
          best = selector;
          bestCount = count;
        }
      }
      if (best) {
        return best;
      }
    }
    return '';
  }

  // The path of tag names with their positions from `top` (exclusive) down to the element.
  function positionPath(element, top) {
    var parts = [];
    for (; element && element !== top && element.nodeType === 1 &&
         element !== document.documentElement;
         element = element.parentElement) {
      var index = 1;
      for (var sibling = element.previousElementSibling; sibling;
           sibling = sibling.previousElementSibling) {
        if (sibling.localName === element.localName) {
          index++;
        }
      }
      parts.unshift(CSS.escape(element.localName) + ':nth-of-type(' + index + ')');
    }
    return parts.join(' > ');
  }

  function selectorOf(element) {
    var kinds = ownSelectors(element);
    var own = kinds[0].concat(kinds[1], kinds[2]);
    // Under an ancestor, its tag alone may name the element when nothing else matches.
    var inner = [[own.concat([CSS.escape(element.localName)])], [own]];
    // The nearest ancestors with steady selectors of their own, and those selectors.
    var anchors = [];
    for (var ancestor = element.parentElement, depth = 0;
         ancestor && ancestor !== document.body && ancestor !== document.documentElement &&
         depth < kAncestors;
         ancestor = ancestor.parentElement, depth++) {
      var anchor = bestOf(ownSelectors(ancestor), ancestor, '', kFewElements);
      if (anchor) {
        anchors.push({element: ancestor, selector: anchor});
      }
    }
    var limits = [1, kFewElements];
    for (var l = 0; l < limits.length; l++) {
      var alone = bestOf(kinds, element, '', limits[l]);
      if (alone) {
        return alone;
      }
      for (var i = 0; i < anchors.length; i++) {
        var under = bestOf(inner[l], element, anchors[i].selector + ' ', limits[l]);
        if (under) {
          return under;
        }
      }
    }
    for (var j = 0; j < anchors.length; j++) {
      var path = anchors[j].selector + ' > ' + positionPath(element, anchors[j].element);
      if (fits(path, element, 1)) {
        return path;
      }
    }
    return positionPath(element, document.body);
  }

  var picking = false;
  var target = null;

  function stopPicking() {
    picking = false;
    target = null;
    overlay.hidden = true;
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('click', onPick, true);
    document.removeEventListener('keydown', onKey, true);
  }

  function onMove(event) {
    target = event.target === host ? null : event.target;
    if (!target) {
      overlay.hidden = true;
      return;
    }
    var box = target.getBoundingClientRect();
    overlay.style.left = box.left + 'px';
    overlay.style.top = box.top + 'px';
    overlay.style.width = box.width + 'px';
    overlay.style.height = box.height + 'px';
    overlay.hidden = false;
  }

  function onPick(event) {
    if (!target) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    var selector = selectorOf(target);
    var picked = target;
    stopPicking();
    if (!selector) {
      return;
    }
    // For this host only, as the server takes a page's rules.
    send('rules', 'add', {rule: pageHost + '##' + selector}, function (reply) {
      if (reply.result) {
        picked.style.setProperty('display', 'none', 'important');
      }
    });
  }

  function onKey(event) {
    if (event.key === 'Escape') {
      stopPicking();
    }
  }

  pickButton.addEventListener('click', function (event) {
    event.stopPropagation();
    if (picking) {
      return;
    }
    picking = true;
    document.addEventListener('mousemove', onMove, true);
    document.addEventListener('click', onPick, true);
    document.addEventListener('keydown', onKey, true);
  });

  allowButton.addEventListener('click', function () {
    send('whitelist', inAllowlist ? 'remove' : 'add', {domain: site}, function (reply) {
      if (reply.result) {
        inAllowlist = !inAllowlist;
        render();
      }
    });
  });

  hideButton.addEventListener('click', function () {
    panel.classList.add('collapsed');
  });

  badge.addEventListener('click', function () {
    panel.classList.toggle('collapsed');
  });

  function start() {
    panel.classList.toggle('collapsed', autoHide);
    render();
    (document.body || document.documentElement).appendChild(host);
    connect();
    setInterval(refreshCounter, 3000);
  }

  if (document.readyState === 'loading') {
    listen(document, 'DOMContentLoaded', start);
  } else {
    start();
  }
})();
