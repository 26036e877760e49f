# A small blocking addon for mitmproxy, bench/compare-proxies' peer: answers 403 to the hosts of
# a list (one name a line; a name blocks its subdomains too) and, when bodies are buffered, adds
# a script to every HTML page's head, as a blocker that injects its page script would.
#   mitmdump -s mitm_block.py --set block_hosts=FILE [--set stream_large_bodies=1]
from mitmproxy import ctx, http

SCRIPT = b'<head><script src="/bench-page-script.js"></script>'


class BlockListed:
    def __init__(self):
        self.hosts = set()

    def load(self, loader):
        loader.add_option("block_hosts", str, "", "File of host names to block")

    def configure(self, updated):
        if "block_hosts" in updated and ctx.options.block_hosts:
            with open(ctx.options.block_hosts, encoding="utf-8") as names:
                self.hosts = {line.strip() for line in names if line.strip()}

    def blocked(self, host):
        labels = host.lower().split(".")
        return any(".".join(labels[i:]) in self.hosts for i in range(len(labels)))

    def requestheaders(self, flow):
        if self.blocked(flow.request.pretty_host):
            flow.response = http.Response.make(403, b"Blocked", {"Content-Type": "text/plain"})

    def response(self, flow):
        # A streamed body has passed already.
        if flow.response.stream or "text/html" not in flow.response.headers.get("content-type", ""):
            return
        flow.response.content = flow.response.content.replace(b"<head>", SCRIPT, 1)


addons = [BlockListed()]
