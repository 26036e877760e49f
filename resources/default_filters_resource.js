// Writes the "default_filters" resource, the filter registry the core carries for its first
// start, from default_filters_table.json. The table holds the groups, the tags and, per list,
// id, group, name, description and tag keywords; this adds what a published registry carries
// besides: the list's address on this build's filter-hosting service, version stamps, a
// checksum of zeros (there is no list text to sum), the filter-lists page as home page,
// "expires" 43200, the display number (the list's place within its group in the table) and
// the tags as ids. Fails on an unknown group or keyword and on a repeated id.
// Usage: node default_filters_resource.js <table.json> <hosting base> <home page> <output.json>
'use strict';

const fs = require('fs');

const [tableFile, hostingBase, homepage, outputFile] = process.argv.slice(2);
if (!outputFile) {
  console.error('usage: default_filters_resource.js <table> <hosting base> <home page> <output>');
  process.exit(2);
}
const table = JSON.parse(fs.readFileSync(tableFile, 'utf8'));

const tagIds = new Map(table.tags.map((tag) => [tag.keyword, tag.tagId]));
const groups = new Set(table.groups.map((group) => group.groupId));
const seen = new Set();
const displayNumbers = new Map();

const filters = table.filters.map((list) => {
  if (seen.has(list.filterId)) throw new Error(`filter ${list.filterId} is listed twice`);
  seen.add(list.filterId);
  if (!groups.has(list.groupId)) throw new Error(`filter ${list.filterId}: unknown group`);
  const displayNumber = (displayNumbers.get(list.groupId) || 0) + 1;
  displayNumbers.set(list.groupId, displayNumber);
  return {
    filterId: list.filterId,
    name: list.name,
    description: list.description,
    subscriptionUrl: `${hostingBase}/windows/filters/${list.filterId}.txt`,
    version: table.version,
    timeUpdated: table.timeUpdated,
    checksum: '0'.repeat(32),
    homepage,
    groupId: list.groupId,
    expires: 43200,
    displayNumber,
    rulesCount: 0,
    tags: list.tags.map((keyword) => {
      if (!tagIds.has(keyword)) throw new Error(`filter ${list.filterId}: unknown tag ${keyword}`);
      return tagIds.get(keyword);
    }),
  };
});

const registry = { groups: table.groups, tags: table.tags, filters };
fs.writeFileSync(outputFile, JSON.stringify(registry, null, 2) + '\n');
