// The content script of a filtered page, "/veq.js". The core fills the double-quoted
// placeholders for the page and appends the page's JavaScript rules and scriptlets after this
// text; the ExtendedCss library is put in place of its include line when the resource is built.
(function () {
  'use strict';

  var GLOBAL_CSS = "%GLOBALCSS%";
  var DOMAIN_CSS = "%DOMAINRULES%";
  var EXTENDED_CSS = "%ABPRULES%";
  // Recorded for a user-scripts module, which this script does not carry.
  var USER_SCRIPTS = "%USERSCRIPTS%" === "true";

  var MAX_RESTORES = 50;
  var MIN_FRAME_AREA = 76800;
  var MIN_FRAME_SHARE = 0.15;

  var self = document.currentScript;
  // Browsers hide the attribute's value; the property keeps it.
  var nonce = (self && self.nonce) || '';
  var marker = nonce ? '__veq_' + nonce : '__veq_done';
  if (document[marker]) return;
  Object.defineProperty(document, marker, { value: { userScripts: USER_SCRIPTS } });

  if (window.trustedTypes && window.trustedTypes.createPolicy) {
    try {
      window.trustedTypes.createPolicy('VEQPolicy', {
        createHTML: function (text) { return text; },
        createScript: function (text) { return text; },
      });
    } catch (e) {
      // the page's policy list leaves ours out; nothing here needs it
    }
  }

  function snapshot(element) {
    var attributes = {};
    for (var i = 0; i < element.attributes.length; i += 1) {
      var attribute = element.attributes[i];
      // Browsers empty the nonce attribute on insertion; that is no tampering.
      if (attribute.name !== 'nonce') attributes[attribute.name] = attribute.value;
    }
    return attributes;
  }

  function sameAttributes(element, attributes) {
    var now = snapshot(element);
    var names = Object.keys(attributes);
    if (Object.keys(now).length !== names.length) return false;
    for (var i = 0; i < names.length; i += 1) {
      if (now[names[i]] !== attributes[names[i]]) return false;
    }
    return true;
  }

  // Puts the element back, with its attributes and text, when the page removes or changes it.
  function protect(element, parent) {
    var attributes = snapshot(element);
    var text = element.textContent;
    var restores = 0;
    var observer = new MutationObserver(function () {
      if (element.isConnected && element.textContent === text &&
          sameAttributes(element, attributes)) {
        return;
      }
      if (restores >= MAX_RESTORES) {
        observer.disconnect();
        return;
      }
      restores += 1;
      var now = snapshot(element);
      Object.keys(now).forEach(function (name) {
        if (!(name in attributes)) element.removeAttribute(name);
      });
      Object.keys(attributes).forEach(function (name) {
        if (element.getAttribute(name) !== attributes[name]) {
          element.setAttribute(name, attributes[name]);
        }
      });
      if (element.textContent !== text) element.textContent = text;
      if (!element.isConnected) {
        if (nonce) element.nonce = nonce;
        (parent.isConnected ? parent : document.documentElement).appendChild(element);
      }
    });
    observer.observe(document, { childList: true, subtree: true });
    observer.observe(element, { attributes: true, characterData: true, subtree: true });
  }

  function insertStyle(css) {
    if (!css) return;
    var style = document.createElement('style');
    if (nonce) style.nonce = nonce;
    style.textContent = css;
    var parent = document.head || document.documentElement;
    parent.appendChild(style);
    protect(style, parent);
  }

  // Generic rules would mostly hide nothing in small frames (ads' own frames among them).
  function isLargeEnough() {
    if (window.top === window) return true;
    var area = window.innerWidth * window.innerHeight;
    if (area >= MIN_FRAME_AREA) return true;
    try {
      var topArea = window.top.innerWidth * window.top.innerHeight;
      return topArea > 0 && area / topArea >= MIN_FRAME_SHARE;
    } catch (e) {
      return false;  // a top window of another origin does not tell its size
    }
  }

  if (isLargeEnough()) insertStyle(GLOBAL_CSS);
  insertStyle(DOMAIN_CSS);

  if (EXTENDED_CSS.length > 0 && !document.documentMode) {
    // @include extended-css
    try {
      new ExtendedCss({ cssRules: EXTENDED_CSS }).apply();
    } catch (e) {
      console.error('VEQ extended css error:', e);
    }
  }

  if (self && self.parentNode) self.parentNode.removeChild(self);
})();
