// Builds the "REDIRECTS" resource: the redirect-resource library as a JSON array of
// {title, aliases, isBlocking, contentType, content}, content in Base64.
// Names, aliases, content types and the blocking flag are ours (the table below); the bytes are
// the published ones of the pinned scriptlets package. A title the package lacks fails the build.
//
// Usage: node redirects.js <package dist folder> <output file>
'use strict';

const fs = require('fs');
const path = require('path');

// The domain of the pop-under library, taken from the package's aliases of its resource.
const POPADS = '{popads}';

const RESOURCES = [
  ['1x1-transparent.gif', ['1x1.gif', '1x1-transparent-gif'], 'image/gif'],
  ['2x2-transparent.png', ['2x2.png', '2x2-transparent-png'], 'image/png'],
  ['3x2-transparent.png', ['3x2.png', '3x2-transparent-png'], 'image/png'],
  ['32x32-transparent.png', ['32x32.png', '32x32-transparent-png'], 'image/png'],
  ['noopframe', ['noop.html', 'blank-html'], 'text/html'],
  ['noopcss', ['noop.css', 'blank-css'], 'text/css'],
  ['noopjs', ['noop.js', 'blank-js'], 'application/javascript'],
  ['noopjson', ['noop.json'], 'application/json'],
  ['nooptext', ['noop.txt', 'blank-text'], 'text/plain'],
  ['empty', ['empty'], 'text/plain'],
  ['noopvmap-1.0', ['noop-vmap1.xml', 'noop-vmap1.0.xml'], 'text/xml'],
  ['noopvast-2.0', ['noop-vast2.xml'], 'text/xml'],
  ['noopvast-3.0', ['noop-vast3.xml'], 'text/xml'],
  ['noopvast-4.0', ['noop-vast4.xml'], 'text/xml'],
  ['noopmp3-0.1s', ['noopmp3-0.1s', 'blank-mp3'], 'audio/mp3'],
  ['noopmp4-1s', ['noop-1s.mp4', 'blank-mp4'], 'video/mp4'],
  ['click2load.html', ['click2load.html', 'ubo-click2load.html'], 'text/html', true],
  ['amazon-apstag', ['ubo-amazon_apstag.js', 'amazon_apstag.js']],
  ['ati-smarttag', []],
  ['didomi-loader', []],
  ['fingerprintjs2', ['ubo-fingerprint2.js', 'fingerprint2.js']],
  ['fingerprintjs3', ['ubo-fingerprint3.js', 'fingerprint3.js']],
  ['freewheel-admanager', []],
  ['gemius', []],
  ['google-analytics-ga', ['ubo-google-analytics_ga.js', 'google-analytics_ga.js']],
  ['google-analytics', ['ubo-google-analytics_analytics.js', 'google-analytics_analytics.js',
                        'googletagmanager-gtm', 'ubo-googletagmanager_gtm.js',
                        'googletagmanager_gtm.js']],
  ['google-ima3-dai', []],
  ['google-ima3', ['ubo-google-ima.js', 'google-ima.js']],
  ['googlesyndication-adsbygoogle', ['ubo-googlesyndication_adsbygoogle.js',
                                     'googlesyndication_adsbygoogle.js']],
  ['googletagservices-gpt', ['ubo-googletagservices_gpt.js', 'googletagservices_gpt.js']],
  ['matomo', []],
  ['metrika-yandex-tag', []],
  ['metrika-yandex-watch', []],
  ['naver-wcslog', []],
  ['noeval', ['noeval.js', 'silent-noeval.js', 'ubo-noeval.js', 'ubo-silent-noeval.js',
              'ubo-noeval', 'ubo-silent-noeval']],
  ['pardot-1.0', []],
  ['prebid-ads', ['ubo-prebid-ads.js', 'prebid-ads.js']],
  ['prebid', []],
  ['prevent-bab', ['nobab.js', 'ubo-nobab.js', 'bab-defuser.js', 'ubo-bab-defuser.js',
                   'ubo-nobab', 'ubo-bab-defuser']],
  ['prevent-bab2', ['nobab2.js']],
  ['prevent-fab-3.2.0', ['nofab.js', 'ubo-nofab.js', 'fuckadblock.js-3.2.0',
                         'ubo-fuckadblock.js-3.2.0', 'ubo-nofab']],
  ['prevent-popads-net', [`${POPADS}.js`, `ubo-${POPADS}.js`, `ubo-${POPADS}`]],
  ['scorecardresearch-beacon', ['ubo-scorecardresearch_beacon.js',
                                'scorecardresearch_beacon.js']],
  ['set-popads-dummy', ['popads-dummy.js', 'ubo-popads-dummy.js', 'ubo-popads-dummy']],
];

function fail(message) {
  console.error(`redirects.js: ${message}`);
  process.exit(1);
}

function packageBytes(entry) {
  if (typeof entry.content !== 'string' || typeof entry.contentType !== 'string') {
    fail(`package resource ${entry.title} has no content`);
  }
  return Buffer.from(entry.content, entry.contentType.includes(';base64') ? 'base64' : 'utf8');
}

// "popads.net" from the package's alias "popads.net.js".
function popadsDomain(packaged) {
  const aliases = (packaged.get('prevent-popads-net') || {}).aliases || [];
  const alias = aliases.find((a) => !a.startsWith('ubo-') && a.endsWith('.js'));
  if (!alias) fail('the package names no domain for prevent-popads-net');
  return alias.slice(0, -'.js'.length);
}

function main() {
  const [dist, output] = process.argv.slice(2);
  if (!dist || !output) fail('usage: node redirects.js <package dist folder> <output file>');
  const packaged = new Map();
  for (const entry of JSON.parse(fs.readFileSync(path.join(dist, 'redirects.json'), 'utf8'))) {
    packaged.set(entry.title, entry);
  }
  const domain = popadsDomain(packaged);
  const resources = RESOURCES.map(([title, aliases, contentType, isBlocking]) => {
    const entry = packaged.get(title);
    if (!entry) fail(`the package has no file for ${title}`);
    return {
      title,
      aliases: aliases.map((a) => a.replace(POPADS, domain)),
      isBlocking: isBlocking === true,
      contentType: `${contentType || 'application/javascript'};base64`,
      content: packageBytes(entry).toString('base64'),
    };
  });
  fs.writeFileSync(output, `${JSON.stringify(resources)}\n`);
}

main();
