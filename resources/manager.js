// The in-page manager ("/manager.js"): a small panel on filtered pages that picks an element to
// hide on this site, switches filtering off and on for the site, folds itself away on this page
// and shows how many items were blocked on the page. Whether it starts folded is the desktop
// program's setting: a page may change nothing beyond its own site. It talks to the local server over WebSocket
// with the key of its own script tag, which it takes out of the page at once, and reloads the
// page when the user's lists change.
(function () {
  'use strict';

  var script = document.currentScript ||
      document.querySelector('script[src*="/manager.js"][guid]');
  if (!script) {
    return;
  }
  // The key leaves the page before the page's own scripts run: the tag comes before them all.
  var key = script.getAttribute('guid') || '';
  script.removeAttribute('guid');
  if (window.top !== window || window.__veqManager) {
    return;
  }
  window.__veqManager = true;

  var inAllowlist = script.getAttribute('inwhitelist') === 'true';
  var autoHide = script.getAttribute('autohide') === 'true';
  // Browsers hide the nonce attribute from the page; the property still holds it.
  var nonce = script.nonce || '';
  var site = location.hostname.toLowerCase().replace(/^www\./, '');
  var serverHost = new URL(script.src, location.href).host;
  var socketUrl = (location.protocol === 'https:' ? 'wss://' : 'ws://') + serverHost + '/';

  var socket = null;
  var nextRequest = 1;
  var pending = {};
  var blocked = 0;

  function send(type, action, fields, onReply) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      return;
    }
    var request = {client: 'GUI', key: key, type: type, action: action,
                   requestId: String(nextRequest++)};
    for (var name in fields) {
      request[name] = fields[name];
    }
    if (onReply) {
      pending[request.requestId] = onReply;
    }
    socket.send(JSON.stringify(request));
  }

  function onMessage(event) {
    var reply;
    try {
      reply = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (!reply || typeof reply !== 'object') {
      return;
    }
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
    socket = new WebSocket(socketUrl);
    socket.onmessage = onMessage;
    socket.onopen = refreshCounter;
    socket.onclose = function () {
      socket = null;
      setTimeout(connect, 5000);
    };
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
  body.appendChild(pickButton);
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
    pickButton.hidden = inAllowlist;
  }

  function refreshCounter() {
    send('counter', 'get', {domain: site}, function (reply) {
      if (reply.result && reply.count > 0) {
        blocked += reply.count;
        render();
      }
    });
  }

  // A selector for the element: its id when it has a plain one, else the path of tag names with
  // their positions from the nearest element with such an id (or the body).
  function selectorOf(element) {
    var parts = [];
    while (element && element.nodeType === 1 && element !== document.body &&
           element !== document.documentElement) {
      if (element.id && /^[A-Za-z][\w-]*$/.test(element.id)) {
        parts.unshift('#' + element.id);
        break;
      }
      var part = element.localName;
      var index = 1;
      for (var sibling = element.previousElementSibling; sibling;
           sibling = sibling.previousElementSibling) {
        if (sibling.localName === element.localName) {
          index++;
        }
      }
      parts.unshift(part + ':nth-of-type(' + index + ')');
      element = element.parentElement;
    }
    return parts.join(' > ');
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
    send('rules', 'add', {rule: site + '##' + selector}, function (reply) {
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
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
