// Writes the "SCRIPTLETS" resource from the published scriptlet library: a JSON array of
// {name, aliases, code} for exactly the canonical scriptlets below, in this order, each "code"
// a function expression called at once. Fails when the library lacks one of them or when the
// alias rows the rule converter depends on have changed.
// Usage: node scriptlets_resource.js <scriptlets.corelibs.json> <output.json>
'use strict';

const fs = require('fs');

const CANONICAL_NAMES = [
  'amazon-apstag', 'didomi-loader', 'fingerprintjs2', 'fingerprintjs3', 'freewheel-admanager',
  'gemius', 'google-analytics-ga', 'google-analytics', 'google-ima3-dai', 'google-ima3',
  'googlesyndication-adsbygoogle', 'googletagservices-gpt', 'matomo', 'naver-wcslog',
  'pardot-1.0', 'prebid', 'scorecardresearch-beacon', 'abort-current-inline-script',
  'abort-on-property-read', 'abort-on-property-write', 'abort-on-stack-trace',
  'adjust-setInterval', 'adjust-setTimeout', 'call-nothrow', 'debug-current-inline-script',
  'debug-on-property-read', 'debug-on-property-write', 'dir-string', 'disable-newtab-links',
  'evaldata-prune', 'close-window', 'hide-in-shadow-dom', 'href-sanitizer',
  'inject-css-in-shadow-dom', 'json-prune-fetch-response', 'json-prune',
  'json-prune-xhr-response', 'log-addEventListener', 'log-eval', 'log', 'log-on-stack-trace',
  'm3u-prune', 'metrika-yandex-tag', 'metrika-yandex-watch', 'no-protected-audience',
  'no-topics', 'noeval', 'nowebrtc', 'prevent-addEventListener', 'prevent-adfly', 'prevent-bab',
  'prevent-canvas', 'prevent-constructor', 'prevent-element-src-loading', 'prevent-eval-if',
  'prevent-fab-3.2.0', 'prevent-fetch', 'prevent-innerHTML', 'prevent-navigation',
  'prevent-popads-net', 'prevent-refresh', 'prevent-requestAnimationFrame',
  'prevent-setInterval', 'prevent-setTimeout', 'prevent-window-open', 'prevent-xhr',
  'remove-attr', 'remove-class', 'remove-cookie', 'remove-in-shadow-dom', 'remove-node-text',
  'remove-request-query-parameter', 'set-attr', 'set-constant', 'set-cookie',
  'set-cookie-reload', 'set-local-storage-item', 'set-popads-dummy', 'set-session-storage-item',
  'spoof-css', 'trusted-click-element', 'trusted-create-element', 'trusted-dispatch-event',
  'trusted-json-set-fetch-response', 'trusted-json-set', 'trusted-json-set-xhr-response',
  'trusted-prune-inbound-object', 'trusted-replace-argument', 'trusted-replace-fetch-response',
  'trusted-replace-node-text', 'trusted-replace-outbound-text', 'trusted-replace-xhr-response',
  'trusted-set-attr', 'trusted-set-constant', 'trusted-set-cookie', 'trusted-set-cookie-reload',
  'trusted-set-local-storage-item', 'trusted-set-session-storage-item',
  'trusted-suppress-native-method', 'xml-prune',
];

// The uBlock Origin conversion regroups the arguments of these two by their aliases.
const FIXED_ALIASES = {
  'remove-class': ['remove-class', 'remove-class.js', 'ubo-remove-class.js', 'rc.js', 'ubo-rc.js',
    'ubo-remove-class', 'ubo-rc'],
  'remove-attr': ['remove-attr', 'remove-attr.js', 'ubo-remove-attr.js', 'ra.js', 'ubo-ra.js',
    'ubo-remove-attr', 'ubo-ra'],
};

const FUNCTION_HEAD = /^function ([A-Za-z_$][\w$]*)\(source,args\)\{/;

function fail(message) {
  process.stderr.write(`scriptlets_resource: ${message}\n`);
  process.exit(1);
}

function main([input, output]) {
  if (!input || !output) fail('usage: node scriptlets_resource.js <input.json> <output.json>');
  const library = JSON.parse(fs.readFileSync(input, 'utf8'));
  const byName = new Map(library.scriptlets.map((entry) => [entry.names[0], entry]));
  const seenAliases = new Set();
  const resource = CANONICAL_NAMES.map((canonical) => {
    const entry = byName.get(canonical);
    if (!entry) fail(`the library has no scriptlet "${canonical}"`);
    const fixed = FIXED_ALIASES[canonical];
    if (fixed && JSON.stringify(entry.names) !== JSON.stringify(fixed)) {
      fail(`the aliases of "${canonical}" changed: ${entry.names.join(', ')}`);
    }
    for (const alias of entry.names) {
      if (seenAliases.has(alias)) fail(`the alias "${alias}" belongs to two scriptlets`);
      seenAliases.add(alias);
    }
    const head = FUNCTION_HEAD.exec(entry.scriptlet);
    if (!head || !entry.scriptlet.endsWith('}')) {
      fail(`"${canonical}" is not a function of (source,args)`);
    }
    return { name: head[1], aliases: entry.names, code: `(${entry.scriptlet})();` };
  });
  fs.writeFileSync(output, JSON.stringify(resource));
}

main(process.argv.slice(2));
