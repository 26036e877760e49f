// HTTP/1.1 objects on byte arrays: messages in, the objects the program sees, the verdicts it
// answers and the bytes that leave in both directions.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/objects/content_decoding.h"
#include "kit/protocol/decoder_slots.h"
#include "kit/protocol/message_flow.h"
#include "tests/kit/protocol/protocol_fixture.h"
#include "tests/kit/protocol/test_program.h"
#include "tests/support/compress.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {
namespace {

// How a message's end is marked: by a Content-Length of 8200, by chunked framing, or by the site's
// close. Under Close no byte tells the layer that the body is over, so a test has to call
// ReceiveEnd itself.
enum class Framing { Length, Chunked, Close };
// Which raised object the row's verdict answers: the whole message that came in one read, the
// first part, or the part after it. Pieces joins the bytes for Whole, and the test answers the
// first part with PF_PART_MORE_DATA for LaterPart.
enum class Stage { Whole, FirstPart, LaterPart };

// The three bodies add up to 4 + 8192 + 4 = 8200 bytes, the length the tables name; one program
// edit makes it 8201. Each uses a letter of its own so that RaisedText can tell them apart, and a
// changed size here changes the L tokens in the tables too.
const std::string kPartA = "aaaa";
const std::string kPartB(8192, 'b');  // a later part comes once 8 KiB more arrived
const std::string kPartC = "cccc";
// This head and the response head below stop before the blank line, so that Pieces and Expand can
// add a framing field and end the head. kGetRequest is a complete request.
const std::string kRequestHead = "POST /p HTTP/1.1\r\nHost: a.test\r\n";
const std::string kResponseHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
const std::string kGetRequest = "GET /r HTTP/1.1\r\nHost: a.test\r\n\r\n";

// One chunk with its size in hex: "aaaa!" gives "5", CRLF, the five bytes, CRLF, and kPartB gets
// the size line "2000". Empty bytes would give "0" and two line ends, which is the last chunk, so
// callers pass at least one byte.
std::string ChunkOf(const std::string& bytes) {
  std::ostringstream size;
  size << std::hex << bytes.size();
  return size.str() + "\r\n" + bytes + "\r\n";
}

// LetterParts for the pieces: a, b, c and the program's edit "!".
std::string LetterParts(const std::string& letters) {
  std::string out;
  // A letter other than these four adds nothing, so a mistyped pattern shows up as expected bytes
  // that are too short.
  for (const char letter : letters) {
    if (letter == 'a') out += kPartA;
    if (letter == 'b') out += kPartB;
    if (letter == 'c') out += kPartC;
    if (letter == '!') out += kEdit;
  }
  return out;
}

// Bytes written as tokens: "L8200" the head with that Content-Length, "T" chunked, "N" without
// framing; "[ab]" a chunk; "0" the last chunk; "X" the program's block response; letters as
// above.
std::string Expand(const std::string& pattern, const std::string& head) {
  // Reading with >> splits at blanks, so the spaces of a pattern part its tokens and do not reach
  // the result. An empty pattern gives an empty string, which is what the blocked rows expect to
  // be forwarded.
  std::istringstream tokens(pattern);
  std::string out;
  for (std::string token; tokens >> token;) {
    if (token[0] == 'L') {
      out += head + "Content-Length: " + token.substr(1) + "\r\n\r\n";
    } else if (token == "T") {
      out += head + "Transfer-Encoding: chunked\r\n\r\n";
    } else if (token == "N") {
      out += head + "\r\n";
    } else if (token[0] == '[') {
      // The brackets are cut off and the letters inside become one chunk: "[ab!]" is 4 + 8192 + 1
      // = 8197 bytes under the size line "2005".
      out += ChunkOf(LetterParts(token.substr(1, token.size() - 2)));
    } else if (token == "0") {
      out += "0\r\n\r\n";
    } else if (token == "X") {
      // The block response has a head of its own, so the head parameter plays no part here and
      // callers pass an empty one. The written length 7 has to stay equal to the length of
      // kBlockBody.
      out += std::string(kBlockStatus) + "Content-Type: text/plain\r\nContent-Length: 7\r\n\r\n" +
             kBlockBody;
    } else {
      out += LetterParts(token);
    }
  }
  return out;
}

// The objects raised, as "p:ab" (a part with body ab) or "w:abc" (whole).
std::string RaisedText(const std::vector<RaisedObject>& objects) {
  std::string out;
  for (const RaisedObject& object : objects) {
    std::string letters;
    std::string body = object.Body;
    // The pieces are tried once each in the order a, b, c, and each match is cut from the front. A
    // body of kPartA and kPartB reads as "ab", one of kPartC alone as "c", and one whose pieces
    // come out of order does not reduce to nothing.
    for (const auto& [letter, piece] :
         {std::pair{'a', kPartA}, std::pair{'b', kPartB}, std::pair{'c', kPartC}}) {
      if (body.rfind(piece, 0) == 0) {
        letters += letter;
        body.erase(0, piece.size());
      }
    }
    // Bytes that match no piece, such as an edit that found its way into a raised body, leave a
    // "?" and fail the comparison. An empty body leaves no letters, so the object raised at a
    // close reads as "w:".
    if (!body.empty()) letters += "?";
    out += std::string(out.empty() ? "" : " ") + (object.Whole ? "w:" : "p:") + letters;
  }
  return out;
}

// Drops every occurrence of the edit's first character, wherever it stands, so the bodies compared
// this way must not contain that character themselves. The zero bytes and the letters a to p used
// here do not.
std::string WithoutEditMarks(std::string text) {
  std::erase(text, kEdit[0]);
  return text;
}

// The bytes with kPartB shown as "{B}", so that a failure reads.
std::string ShownBytes(std::string bytes) {
  // The search starts again from the front after each replacement and ends because "{B}" holds no
  // run of 8192 letters. Tests pass both sides of a comparison through here, so that both are
  // shortened alike.
  for (std::size_t at; (at = bytes.find(kPartB)) != std::string::npos;)
    bytes.replace(at, kPartB.size(), "{B}");
  return bytes;
}

// The message as it comes, in the pieces it comes in.
std::vector<std::string> Pieces(const std::string& head, Framing framing, Stage stage) {
  std::vector<std::string> pieces;
  switch (framing) {
    case Framing::Length:
      // The head travels with the first piece, so the first object raised already has body bytes:
      // "p:a" rather than an empty part.
      pieces = {head + "Content-Length: 8200\r\n\r\n" + kPartA, kPartB, kPartC};
      break;
    case Framing::Chunked:
      // The last chunk comes in the same read as kPartC, so the layer knows the end together with
      // the final bytes and raises "w:c". With Close the end comes after kPartC, in an event of
      // its own.
      pieces = {head + "Transfer-Encoding: chunked\r\n\r\n" + ChunkOf(kPartA), ChunkOf(kPartB),
                ChunkOf(kPartC) + "0\r\n\r\n"};
      break;
    case Framing::Close:
      pieces = {head + "\r\n" + kPartA, kPartB, kPartC};
      break;
  }
  // Joined into one read, the message is complete when the layer first looks at it, so the program
  // sees a single whole object and no parts.
  if (stage == Stage::Whole) return {pieces[0] + pieces[1] + pieces[2]};
  return pieces;
}

class HttpObjectsTest : public ProtocolLayerFixture {};

// The kit's bound of buffered bodies, lowered for one test.
struct LoweredBufferedBound {
  explicit LoweredBufferedBound(std::size_t bytes) { kit::SetBufferedBodyBound(bytes); }
  // Runs also when a failed ASSERT leaves the test early, so the small bound does not stay behind
  // for the tests that follow.
  ~LoweredBufferedBound() { kit::SetBufferedBodyBound(0); }
  // A copy's destructor would undo the bound while the first holder still counts on it, so copying
  // is ruled out.
  LoweredBufferedBound(const LoweredBufferedBound&) = delete;
  LoweredBufferedBound& operator=(const LoweredBufferedBound&) = delete;
};

// Runs each row on a connection of its own and compares three things: the objects raised, the
// bytes sent each way, and which sides ended. As the rows show, verdict 0 raises the growing body
// again (p:a p:ab w:abc), 1 waits for the whole (p:a w:abc), 3 passes the rest on unraised, 4
// blocks, 5 edits this part and passes the rest, and 7 edits each following piece alone.
TEST_F(HttpObjectsTest, EachVerdictOnEachStageSendsTheRightBytesBothWays) {
  struct Case {
    const char* name;
    bool request;
    Framing framing;
    Stage stage;
    int verdict;
    // The objects in RaisedText's notation, in the order raised. The letters are the body as the
    // program received it, before its edit.
    const char* raised;
    const char* forward;  // the message's way: to the site for a request
    bool blocked;         // the application gets the block response instead
  };
  constexpr bool kRequest = true;
  constexpr bool kResponse = false;
  // The forward column shows when framing may stay. One edit to a body of known length corrects
  // the head, 8200 to 8201, since the head has not left yet. Verdict 7 leaves the final length
  // open while the head must go, so the body turns chunked. A chunked body buffered whole leaves
  // with a Content-Length instead.
  const Case cases[] = {
      {"request whole", kRequest, Framing::Length, Stage::Whole, 1, "w:abc", "L8200 abc", false},
      {"request whole blocked", kRequest, Framing::Length, Stage::Whole, 4, "w:abc", "", true},
      {"request whole edited", kRequest, Framing::Length, Stage::Whole, 5, "w:abc", "L8201 abc!",
       false},
      {"request chunked whole", kRequest, Framing::Chunked, Stage::Whole, 1, "w:abc", "L8200 abc",
       false},
      {"request first 0", kRequest, Framing::Length, Stage::FirstPart, 0, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"request first 1", kRequest, Framing::Length, Stage::FirstPart, 1, "p:a w:abc", "L8200 abc",
       false},
      {"request first 3", kRequest, Framing::Length, Stage::FirstPart, 3, "p:a", "L8200 abc",
       false},
      {"request first 4", kRequest, Framing::Length, Stage::FirstPart, 4, "p:a", "", true},
      {"request first 5", kRequest, Framing::Length, Stage::FirstPart, 5, "p:a", "L8201 a!bc",
       false},
      {"request first 7", kRequest, Framing::Length, Stage::FirstPart, 7, "p:a p:b w:c",
       "T [a!] [b!] [c!] 0", false},
      {"request later 1", kRequest, Framing::Length, Stage::LaterPart, 1, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"request later 3", kRequest, Framing::Length, Stage::LaterPart, 3, "p:a p:ab", "L8200 abc",
       false},
      {"request later 4", kRequest, Framing::Length, Stage::LaterPart, 4, "p:a p:ab", "", true},
      {"request later 5", kRequest, Framing::Length, Stage::LaterPart, 5, "p:a p:ab", "L8201 ab!c",
       false},
      {"request later 7", kRequest, Framing::Length, Stage::LaterPart, 7, "p:a p:ab w:c",
       "T [ab!] [c!] 0", false},
      {"request chunked first 0", kRequest, Framing::Chunked, Stage::FirstPart, 0, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"request chunked first 3", kRequest, Framing::Chunked, Stage::FirstPart, 3, "p:a",
       "T [a] [b] [c] 0", false},
      {"request chunked first 4", kRequest, Framing::Chunked, Stage::FirstPart, 4, "p:a", "", true},
      {"request chunked first 5", kRequest, Framing::Chunked, Stage::FirstPart, 5, "p:a",
       "T [a!] [b] [c] 0", false},
      {"request chunked later 5", kRequest, Framing::Chunked, Stage::LaterPart, 5, "p:a p:ab",
       "T [ab!] [c] 0", false},
      {"request chunked later 7", kRequest, Framing::Chunked, Stage::LaterPart, 7, "p:a p:ab w:c",
       "T [ab!] [c!] 0", false},

      {"response whole", kResponse, Framing::Length, Stage::Whole, 1, "w:abc", "L8200 abc", false},
      {"response whole blocked", kResponse, Framing::Length, Stage::Whole, 4, "w:abc", "", true},
      {"response whole edited", kResponse, Framing::Length, Stage::Whole, 5, "w:abc", "L8201 abc!",
       false},
      {"response chunked whole", kResponse, Framing::Chunked, Stage::Whole, 1, "w:abc", "L8200 abc",
       false},
      {"response first 0", kResponse, Framing::Length, Stage::FirstPart, 0, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"response first 1", kResponse, Framing::Length, Stage::FirstPart, 1, "p:a w:abc",
       "L8200 abc", false},
      {"response first 3", kResponse, Framing::Length, Stage::FirstPart, 3, "p:a", "L8200 abc",
       false},
      {"response first 4", kResponse, Framing::Length, Stage::FirstPart, 4, "p:a", "", true},
      {"response first 5", kResponse, Framing::Length, Stage::FirstPart, 5, "p:a", "L8201 a!bc",
       false},
      {"response first 7", kResponse, Framing::Length, Stage::FirstPart, 7, "p:a p:b w:c",
       "T [a!] [b!] [c!] 0", false},
      {"response later 0", kResponse, Framing::Length, Stage::LaterPart, 0, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"response later 1", kResponse, Framing::Length, Stage::LaterPart, 1, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"response later 3", kResponse, Framing::Length, Stage::LaterPart, 3, "p:a p:ab", "L8200 abc",
       false},
      {"response later 4", kResponse, Framing::Length, Stage::LaterPart, 4, "p:a p:ab", "", true},
      {"response later 5", kResponse, Framing::Length, Stage::LaterPart, 5, "p:a p:ab",
       "L8201 ab!c", false},
      {"response later 7", kResponse, Framing::Length, Stage::LaterPart, 7, "p:a p:ab w:c",
       "T [ab!] [c!] 0", false},
      {"response chunked first 3", kResponse, Framing::Chunked, Stage::FirstPart, 3, "p:a",
       "T [a] [b] [c] 0", false},
      {"response chunked first 5", kResponse, Framing::Chunked, Stage::FirstPart, 5, "p:a",
       "T [a!] [b] [c] 0", false},
      {"response chunked first 7", kResponse, Framing::Chunked, Stage::FirstPart, 7, "p:a p:b w:c",
       "T [a!] [b!] [c!] 0", false},
      {"response chunked later 3", kResponse, Framing::Chunked, Stage::LaterPart, 3, "p:a p:ab",
       "T [ab] [c] 0", false},
      {"response close first 0", kResponse, Framing::Close, Stage::FirstPart, 0, "p:a p:ab w:abc",
       "L8200 abc", false},
      {"response close first 1", kResponse, Framing::Close, Stage::FirstPart, 1, "p:a w:abc",
       "L8200 abc", false},
      {"response close first 3", kResponse, Framing::Close, Stage::FirstPart, 3, "p:a", "N abc",
       false},
      {"response close first 4", kResponse, Framing::Close, Stage::FirstPart, 4, "p:a", "", true},
      {"response close first 5", kResponse, Framing::Close, Stage::FirstPart, 5, "p:a", "N a!bc",
       false},
      // Close-delimited, the last piece is known only at the close: it comes empty, and the
      // program's edit of it still goes out.
      {"response close first 7", kResponse, Framing::Close, Stage::FirstPart, 7,
       "p:a p:b p:c w:", "T [a!] [b!] [c!] [!] 0", false},
      {"response close later 3", kResponse, Framing::Close, Stage::LaterPart, 3, "p:a p:ab",
       "N abc", false},
      {"response close later 7", kResponse, Framing::Close, Stage::LaterPart, 7,
       "p:a p:ab p:c w:", "T [ab!] [c!] [!] 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one program object, so each starts by resetting it; otherwise objects and
    // verdicts of the row before would count in this one.
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    const int type = c.request ? PF_OBJECT_HTTP_REQUEST : PF_OBJECT_HTTP_RESPONSE;
    if (c.stage == Stage::LaterPart) {
      // The first object is answered with a request for more data, so the row's verdict meets the
      // second one, p:ab. It goes on answering the objects after that: with verdict 7 the later
      // w:c is edited too, as in "T [ab!] [c!] 0".
      program_.SetVerdicts(type, {PF_PART_MORE_DATA, c.verdict});
    } else {
      program_.SetVerdict(type, c.verdict);
    }
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    const std::string head = c.request ? kRequestHead : kResponseHead;
    // A response needs its request first. On a connection where the site speaks first the layer
    // lets filtering go and no HTTP object would be raised.
    if (!c.request) Send(id, kGetRequest);
    for (const std::string& piece : Pieces(head, c.framing, c.stage)) {
      c.request ? Send(id, piece) : Receive(id, piece);
    }
    // Ends the body of a close-delimited response. Without it rows such as "p:a w:abc" would not
    // get their whole object.
    if (c.framing == Framing::Close) ReceiveEnd(id);

    EXPECT_EQ(RaisedText(program_.Objects(type)), c.raised);
    const PostedBytes posted = program_.Posted(id);
    const std::string forward = Expand(c.forward, head);
    const std::string block = c.blocked ? Expand("X", "") : "";
    // For a request the two directions differ: the message goes to the site, while a block
    // response goes back to the application and nothing of the request is forwarded.
    if (c.request) {
      EXPECT_EQ(ShownBytes(posted.ToServer), ShownBytes(forward));
      EXPECT_EQ(ShownBytes(posted.ToClient), block);
    } else {
      // For a response the request has already gone out untouched. The message and the block
      // response share the way to the application, and since a blocked row's forward pattern is
      // empty, the sum is one or the other.
      EXPECT_EQ(posted.ToServer, kGetRequest);
      EXPECT_EQ(ShownBytes(posted.ToClient), ShownBytes(forward + block));
    }
    // The site's close is handed on to the application, and in these rows nothing else ends its
    // side. A block therefore leaves a length-framed or chunked connection open on both sides.
    EXPECT_EQ(posted.ClientEnded, c.framing == Framing::Close);
    EXPECT_FALSE(posted.ServerEnded);
    Close(id);
  }
}

// A body edited as it streams is chunked only where the status line and the request are both
// HTTP/1.1; else it ends with the connection, which its head says, whatever the site framed.
TEST_F(HttpObjectsTest, AnEditedStreamEndsWithTheConnectionWhereEitherSideIsHttp10) {
  // The fields expected once the body is to end with the connection: the site's Content-Length,
  // Connection: keep-alive and Keep-Alive are gone and Connection: close stands in their place.
  const std::string closing = "Content-Type: text/plain\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    const char* request;  // its version
    std::string response;
    bool siteCloses;
    std::string expected;
  };
  // With a Content-Length the end is known when kPartC arrives, so there are three objects and
  // three edits: a!b!c!. Where the site closes instead, an empty last object follows and is edited
  // as well, which gives the second "!" at the end.
  const Case cases[] = {
      {"HTTP/1.0 with a length, kept alive", "HTTP/1.1",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\nKeep-Alive: "
       "timeout=5\r\nContent-Length: 8200\r\n\r\n",
       false, "HTTP/1.0 200 OK\r\n" + closing + LetterParts("a!b!c!")},
      {"HTTP/1.0 that closes", "HTTP/1.1", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n",
       true, "HTTP/1.0 200 OK\r\n" + closing + LetterParts("a!b!c!!")},
      {"HTTP/1.1 to an HTTP/1.0 client", "HTTP/1.0",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8200\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\n" + closing + LetterParts("a!b!c!")},
      {"HTTP/1.1 both ways", "HTTP/1.1",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8200\r\n\r\n", false,
       Expand("T [a!] [b!] [c!] 0", kResponseHead)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_SEND_AND_CONTINUE);
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    // The version in this request line decides the framing as much as the response's own does: the
    // third row has an HTTP/1.1 answer with a length and still must not be chunked, because the
    // client spoke HTTP/1.0.
    Send(id, "GET /r " + std::string(c.request) + "\r\nHost: a.test\r\n\r\n");
    Receive(id, c.response + kPartA);
    Receive(id, kPartB);
    Receive(id, kPartC);
    // In the rows without a site close the kit itself has to end the application's side after the
    // body, since the head announced that the close is the end.
    if (c.siteCloses) ReceiveEnd(id);
    const PostedBytes posted = program_.Posted(id);
    EXPECT_EQ(ShownBytes(posted.ToClient), ShownBytes(c.expected));
    // Derived from the expected head: the rows that say Connection: close must end the
    // application's side, and the chunked row, which does not contain the word, must leave it
    // open.
    EXPECT_EQ(posted.ClientEnded, c.expected.find("close") != std::string::npos);
    Close(id);
  }
}

// One step of an exchange on a connection.
struct Step {
  // Client, Server and ServerEnd feed the layer and Post hands it an object from the program.
  // ServerSoFar feeds nothing: it checks, in the middle of an exchange, all the bytes that have
  // reached the site since the connection began.
  enum Kind { Client, Server, ServerEnd, Post, ServerSoFar } kind;
  std::string bytes;  // Post: status line, header block and body joined by '|'
};

// Hands the steps to the connection in turn.
void Play(ENDPOINT_ID id, const std::vector<Step>& steps) {
  // Steps run strictly in turn, and each call into the layer returns before the next step starts,
  // so a ServerSoFar check sees the effect of the steps before it and of nothing later.
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Client:
        ProtocolLayerRun::Send(id, step.bytes);
        break;
      case Step::Server:
        ProtocolLayerRun::Receive(id, step.bytes);
        break;
      case Step::ServerEnd:
        ProtocolLayerRun::ReceiveEnd(id);
        break;
      case Step::ServerSoFar:
        EXPECT_EQ(ShownBytes(TestProgram::Instance().Posted(id).ToServer), ShownBytes(step.bytes));
        break;
      case Step::Post: {
        // Just the first two bars separate. The status line and the header block must therefore
        // hold no '|', while the body may.
        const std::size_t first = step.bytes.find('|');
        const std::size_t second = step.bytes.find('|', first + 1);
        PFObject* object = PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT);
        // The order of the parts must match the stream numbers: status line, header block, body.
        // The loop below indexes this array up to PF_HTTP_STREAM_COUNT, so a new stream needs a
        // new part.
        const std::string parts[] = {step.bytes.substr(0, first),
                                     step.bytes.substr(first + 1, second - first - 1),
                                     step.bytes.substr(second + 1)};
        for (int i = 0; i < PF_HTTP_STREAM_COUNT; ++i) {
          PFStream_write(PFObject_getStream(object, i), parts[i].data(),
                         static_cast<std::uint32_t>(parts[i].size()));
        }
        EXPECT_TRUE(pfc_postObject(id, object));
        // Gives up the reference taken by PFObject_create. It comes after the post, which still
        // needs the object.
        PFObject_release(object);
        break;
      }
    }
  }
}

// Each row plays a script on a fresh connection and checks the total bytes each way, whether both
// sides ended, and whether the layer let filtering go. The rows cover how heads are rewritten, how
// exchanges follow one another, and what malformed messages lead to.
TEST_F(HttpObjectsTest, WireRulesAndBadInput) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // 71680 bytes in one field value, enough to push a request head or a response head over what the
  // layer accepts.
  const std::string big(70 * 1024, 'x');
  // The pair for the switch of protocols. The row sends two more bytes of payload frame header and
  // text in the same read as the 101, so it also checks that bytes right behind the head are
  // passed on and not parsed as HTTP.
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: a.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const std::string switching =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const std::string badRequest =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    int requestVerdict;
    std::vector<Step> steps;
    std::string toServer;
    std::string toClient;
    bool closed;                  // both sides ended
    bool raw;                     // the layer lets filtering go
    std::string responseHeaders;  // of the first response object, when given
  };
  // Faults end differently on the two sides. A bad request gets an answer the kit writes, 400 or
  // 431, and then the close. A bad response is not passed on at all: the application receives
  // nothing but the close.
  const Case cases[] = {
      {"a status line without reason phrase gets its space; no x-exhdr field leaves",
       PF_PART_FILTER,
       {{Step::Client, get},
        {Step::Post,
         "HTTP/1.1 403|X-EXHDR-REQUEST: GET /\r\nx-exhdr-other: 1\r\n"
         "Content-Type: text/plain\r\n\r\n|no"}},
       get,
       "HTTP/1.1 403 \r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nno",
       false,
       false,
       ""},
      {"a head in small reads reads as a whole one",
       PF_PART_FILTER,
       {{Step::Client, "GET / HTTP/1.1\r\nHo"},
        {Step::Client, "st: a.t"},
        {Step::Client, "est\r\n\r\n"},
        {Step::Server, "HTTP/1.1 200 OK\r\nConte"},
        {Step::Server, "nt-Length: 2\r\n\r\nok"}},
       get,
       ok,
       false,
       false,
       "Content-Length: 2\r\nX-EXHDR-REQUEST: GET / HTTP/1.1\r\nX-EXHDR-REQUEST-HOST: a.test\r\n"
       "\r\n"},
      {"responses carry the request's line and host, which stay off the wire",
       PF_PART_FILTER,
       {{Step::Client, get}, {Step::Server, ok}},
       get,
       ok,
       false,
       false,
       "Content-Length: 2\r\nX-EXHDR-REQUEST: GET / HTTP/1.1\r\nX-EXHDR-REQUEST-HOST: a.test\r\n"
       "\r\n"},
      {"a HEAD response keeps its length and has no body",
       PF_PART_FILTER,
       {{Step::Client, "HEAD / HTTP/1.1\r\nHost: a.test\r\n\r\n"},
        {Step::Server, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n"}},
       "HEAD / HTTP/1.1\r\nHost: a.test\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n",
       false,
       false,
       ""},
      {"a body posted for a HEAD request stays off the wire",
       PF_PART_BLOCK,
       {{Step::Client, "HEAD / HTTP/1.1\r\nHost: a.test\r\n\r\n"}},
       "",
       std::string(kBlockStatus) + kBlockHeaders,
       false,
       false,
       ""},
      {"after a 101 the endpoint is raw",
       PF_PART_FILTER,
       {{Step::Client, upgrade},
        {Step::Server, switching + "\x81\x02hi"},
        {Step::Client, "\x81\x02yo"}},
       upgrade + "\x81\x02yo",
       switching + "\x81\x02hi",
       false,
       true,
       ""},
      {"Expect: 100-continue with verdict 1 is answered by the kit and dropped",
       PF_PART_FILTER,
       {{Step::Client,
         "POST /u HTTP/1.1\r\nHost: a.test\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"},
        {Step::Client, "data"}},
       "POST /u HTTP/1.1\r\nHost: a.test\r\nContent-Length: 4\r\n\r\ndata",
       "HTTP/1.1 100 Continue\r\n\r\n",
       false,
       false,
       ""},
      {"the next request is read once the response went",
       PF_PART_FILTER,
       {{Step::Client, get + "GET /2 HTTP/1.1\r\nHost: a.test\r\n\r\n"},
        {Step::ServerSoFar, get},
        {Step::Server, ok}},
       get + "GET /2 HTTP/1.1\r\nHost: a.test\r\n\r\n",
       ok,
       false,
       false,
       ""},
      {"interim responses go whole before the final one",
       PF_PART_FILTER,
       {{Step::Client, get},
        {Step::Server, "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" + ok}},
       get,
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" + ok,
       false,
       false,
       ""},
      {"an absolute target goes in origin form with its Host; codings the kit cannot decode are "
       "not asked for",
       PF_PART_FILTER,
       {{Step::Client,
         "GET http://a.test/p?q=1 HTTP/1.1\r\nHost: other\r\nAccept-Encoding: gzip, zstd;q=1, "
         "compress, dcb, X-Gzip, br\r\n\r\n"}},
       "GET /p?q=1 HTTP/1.1\r\nHost: a.test\r\nAccept-Encoding: gzip, zstd;q=1, X-Gzip, "
       "br\r\n\r\n",
       "",
       false,
       false,
       ""},
      {"Content-Length with Transfer-Encoding in a request: 400",
       PF_PART_FILTER,
       {{Step::Client,
         "POST / HTTP/1.1\r\nHost: a.test\r\nContent-Length: 3\r\n"
         "Transfer-Encoding: chunked\r\n\r\n"}},
       "",
       badRequest,
       true,
       false,
       ""},
      {"Content-Length with Transfer-Encoding in a response: closed",
       PF_PART_FILTER,
       {{Step::Client, get},
        {Step::Server,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"}},
       get,
       "",
       true,
       false,
       ""},
      {"a bad chunk size: closed",
       PF_PART_FILTER,
       {{Step::Client, get},
        {Step::Server, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}},
       get,
       "",
       true,
       false,
       ""},
      {"a 70 KiB request head: 431",
       PF_PART_FILTER,
       {{Step::Client, "GET / HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n"}},
       "",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
       "close\r\n\r\n",
       true,
       false,
       ""},
      {"a 70 KiB response head: closed",
       PF_PART_FILTER,
       {{Step::Client, get}, {Step::Server, "HTTP/1.1 200 OK\r\nX-Big: " + big + "\r\n\r\n"}},
       get,
       "",
       true,
       false,
       ""},
      {"plaintext that is not HTTP goes raw",
       PF_PART_FILTER,
       {{Step::Client, std::string("\x01\x02 binary", 9)}, {Step::Server, "reply"}},
       std::string("\x01\x02 binary", 9),
       "reply",
       false,
       true,
       ""},
      {"the site speaking first goes raw",
       PF_PART_FILTER,
       {{Step::Server, "220 ready\r\n"}, {Step::Client, "QUIT\r\n"}},
       "QUIT\r\n",
       "220 ready\r\n",
       false,
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    program_.SetVerdict(PF_OBJECT_HTTP_REQUEST, c.requestVerdict);
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    // No response verdict is set, so the rows that raise a response rely on the program's default,
    // which lets it pass unchanged.
    Play(id, c.steps);
    const PostedBytes posted = program_.Posted(id);
    EXPECT_EQ(ShownBytes(posted.ToServer), ShownBytes(c.toServer));
    EXPECT_EQ(ShownBytes(posted.ToClient), ShownBytes(c.toClient));
    // A row has one flag for both sides: a refusal ends the two together, and in the other rows
    // neither may end.
    EXPECT_EQ(posted.ServerEnded, c.closed);
    EXPECT_EQ(posted.ClientEnded, c.closed);
    EXPECT_EQ(pfc_canDisableFiltering(id), c.raw);
    // The X-EXHDR fields are checked here in the object the program saw, while the comparison of
    // ToClient above shows that they did not go out. An empty column means the headers are not
    // checked for that row.
    if (!c.responseHeaders.empty()) {
      const auto responses = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
      ASSERT_FALSE(responses.empty());
      EXPECT_EQ(responses[0].Headers, c.responseHeaders);
    }
    Close(id);
  }
}

// Requests another reader could frame differently are refused before their bytes go on, also
// once their head went; fields meant for a proxy never reach the site.
TEST_F(HttpObjectsTest, RequestsTheSiteCouldReadDifferentlyAreRefused) {
  const std::string badRequest =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // Sent as a read of its own in the first two rows, so that the head is already with the site
  // when the bad chunk size arrives.
  const std::string chunkedHead =
      "POST / HTTP/1.1\r\nHost: a.test\r\nTransfer-Encoding: chunked\r\n\r\n";
  // An unfinished head: each row adds the framing field under test and the blank line.
  const std::string post = "POST / HTTP/1.1\r\nHost: a.test\r\n";
  const std::string proxyFields =
      "Proxy-Authorization: Basic c2VjcmV0\r\nProxy-Connection: keep-alive\r\n";
  struct Case {
    const char* name;
    // PF_PART_BYPASS lets the head go on before the body is there, so toServer holds it even
    // though the request is refused later. PF_PART_FILTER buffers, and a refused request leaves no
    // byte at the site.
    int requestVerdict;
    std::vector<Step> steps;
    std::string toServer;
    std::string toClient;
    bool closed;
  };
  // The size 10000000000000000 in hex is 2^64, one more than 64 bits hold. A reader that let it
  // wrap would get 0, the last chunk, and take the bytes behind it for a new request.
  const Case cases[] = {
      {"a chunk size that is no number, after the head went on",
       PF_PART_BYPASS,
       {{Step::Client, chunkedHead}, {Step::Client, "zz\r\nx\r\n0\r\n\r\n"}},
       chunkedHead,
       badRequest,
       true},
      {"a chunk size of 2^64, after the head went on",
       PF_PART_BYPASS,
       {{Step::Client, chunkedHead}, {Step::Client, "10000000000000000\r\nx\r\n0\r\n\r\n"}},
       chunkedHead,
       badRequest,
       true},
      {"a bad chunk size in a buffered request",
       PF_PART_FILTER,
       {{Step::Client, chunkedHead + "1\r\nx\r\nzz\r\n"}},
       "",
       badRequest,
       true},
      {"two Content-Length fields of one value",
       PF_PART_FILTER,
       {{Step::Client, post + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx"}},
       "",
       badRequest,
       true},
      {"a Content-Length list",
       PF_PART_FILTER,
       {{Step::Client, post + "Content-Length: 1, 1\r\n\r\nx"}},
       "",
       badRequest,
       true},
      {"a Content-Length with a sign",
       PF_PART_FILTER,
       {{Step::Client, post + "Content-Length: +1\r\n\r\nx"}},
       "",
       badRequest,
       true},
      {"Content-Length with Transfer-Encoding",
       PF_PART_FILTER,
       {{Step::Client, post + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"}},
       "",
       badRequest,
       true},
      {"a Transfer-Encoding other than chunked",
       PF_PART_FILTER,
       {{Step::Client, post + "Transfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"}},
       "",
       badRequest,
       true},
      {"a bare LF inside a field value",
       PF_PART_FILTER,
       {{Step::Client, "GET / HTTP/1.1\r\nHost: a.test\r\nX: a\nGET /smuggled HTTP/1.1\r\n\r\n"}},
       "",
       badRequest,
       true},
      {"a CR inside a field value",
       PF_PART_FILTER,
       {{Step::Client, "GET / HTTP/1.1\r\nHost: a.test\r\nX: a\rb\r\n\r\n"}},
       "",
       badRequest,
       true},
      {"a NUL inside a field value",
       PF_PART_FILTER,
       {{Step::Client, std::string("GET / HTTP/1.1\r\nHost: a.test\r\nX: a") + '\0' + "b\r\n\r\n"}},
       "",
       badRequest,
       true},
      {"proxy fields stay off, on a pipelined second request too",
       PF_PART_FILTER,
       {{Step::Client, "GET /1 HTTP/1.1\r\nHost: a.test\r\n" + proxyFields + "\r\n" +
                           "GET /2 HTTP/1.1\r\n" + proxyFields + "Host: a.test\r\n\r\n"},
        {Step::Server, ok}},
       "GET /1 HTTP/1.1\r\nHost: a.test\r\n\r\nGET /2 HTTP/1.1\r\nHost: a.test\r\n\r\n",
       ok,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    program_.SetVerdict(PF_OBJECT_HTTP_REQUEST, c.requestVerdict);
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    Play(id, c.steps);
    const PostedBytes posted = program_.Posted(id);
    // The total is compared, not just the last write: for a request refused after its head it must
    // be that head and not one byte of the faulty chunk.
    EXPECT_EQ(posted.ToServer, c.toServer);
    EXPECT_EQ(posted.ToClient, c.toClient);
    EXPECT_EQ(posted.ServerEnded, c.closed);
    EXPECT_EQ(posted.ClientEnded, c.closed);
    Close(id);
  }
}

// The body of chunked framing; what follows the last chunk is ignored.
std::string Dechunked(std::string_view framed) {
  std::string body;
  while (!framed.empty()) {
    const std::size_t lineEnd = framed.find("\r\n");
    // std::stoul throws when the line does not start with a hex digit, so broken framing fails the
    // test instead of giving a wrong body. It would read past trailing text such as an extension.
    const std::size_t size = std::stoul(std::string(framed.substr(0, lineEnd)), nullptr, 16);
    if (size == 0) break;
    body.append(framed.substr(lineEnd + 2, size));
    // Skips the size line, its line end, the data and the line end behind it. For "5", CRLF,
    // "aaaa!", CRLF that is 1 + 2 + 5 + 2 = 10 bytes. The input must hold the chunk completely,
    // since remove_prefix may not go past the end.
    framed.remove_prefix(lineEnd + 2 + size + 2);
  }
  return body;
}

// Text that codes to about half its size, so that coded bytes pile up behind a slow reader.
std::string PageText(std::size_t size) {
  std::string text(size, 'a');
  // A fixed seed gives the same text on every run, so sizes and failures repeat.
  std::uint32_t state = 1;
  for (char& c : text) {
    // The arithmetic is unsigned and wraps at 2^32 by definition. Bits from 16 up are used because
    // the low bits of such a generator repeat after a few steps. The first state is 1103527590,
    // whose upper half is 16838, and 16838 % 16 = 6 gives 'g'. Sixteen equally likely letters
    // carry four bits each, hence the half.
    state = state * 1103515245 + 12345;
    c = static_cast<char>('a' + (state >> 16) % 16);
  }
  return text;
}

// A page decoded for the program is never decoded further than a buffered body's cap, nor faster
// than the application takes it; a few coded bytes that stand for a large page cost no more.
TEST_F(HttpObjectsTest, ADecodedPageGoesOnInBoundedSteps) {
  const std::string letters = PageText(8 << 20);
  const std::string coded = [&] {
    const std::vector<std::uint8_t> bytes = Compress(letters, TCoding::Gzip);
    return std::string(bytes.begin(), bytes.end());
  }();
  struct Case {
    const char* name;
    std::string body;  // coded
    const char* coding;
    // The size the application must end up with. The buffered rows leave it 0, because they
    // compare the coded bytes and skip the checks that use it.
    std::size_t decoded;
    int verdict;
    bool keptCoded;    // the application gets the site's bytes as they came
    bool readsPaused;  // coded bytes piled up: the connection's reads paused, then resumed
    bool siteCloses;   // the body ends where the site closes
  };
  // The first two rows decode to 256 MiB, past what the kit buffers, so the site's coded bytes go
  // on instead. The others are passed on or edited while decoding. The last one uses text that
  // shrinks by just half, so its coded bytes pile up while the application is slow; the bombs are
  // too small for that.
  const Case cases[] = {
      {"buffered, a brotli bomb", ZeroBomb(256 << 20, TCoding::Brotli), "br", 0, PF_PART_FILTER,
       true, false, false},
      {"buffered, a gzip bomb", ZeroBomb(256 << 20, TCoding::Gzip), "gzip", 0, PF_PART_FILTER, true,
       false, false},
      {"passed on, a brotli bomb", ZeroBomb(64 << 20, TCoding::Brotli), "br", 64 << 20,
       PF_PART_BYPASS, false, false, false},
      {"passed on, a brotli bomb the site closes after", ZeroBomb(8 << 20, TCoding::Brotli), "br",
       8 << 20, PF_PART_BYPASS, false, false, true},
      {"edited as it streams, a gzip bomb", ZeroBomb(8 << 20, TCoding::Gzip), "gzip", 8 << 20,
       PF_PART_SEND_AND_CONTINUE, false, false, false},
      {"passed on to a slow reader", coded, "gzip", letters.size(), PF_PART_BYPASS, false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, c.verdict);
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    Send(id, kGetRequest);
    // Content-Length is left out when the site is to close, since with a length the body would be
    // over before the close.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " + std::string(c.coding) +
        (c.siteCloses ? "" : "\r\nContent-Length: " + std::to_string(c.body.size())) + "\r\n\r\n";
    Receive(id, head);
    // The coded page comes in reads of 64 KiB, and the application takes nothing in between:
    // tcpCanReceive is first called further down. Whatever was sent up to there is bounded by what
    // the layer sends unasked.
    for (std::size_t at = 0; at < c.body.size(); at += 64 * 1024) {
      Receive(id, c.body.substr(at, 64 * 1024));
    }
    if (c.siteCloses) ReceiveEnd(id);
    if (c.keptCoded) {
      const PostedBytes posted = program_.Posted(id);
      // Compares sizes first, then the bytes inside EXPECT_TRUE, so that a failure prints two
      // numbers and not megabytes of coded data.
      EXPECT_EQ(posted.ToClient.size(), head.size() + c.body.size());
      EXPECT_TRUE(posted.ToClient == head + c.body);
      Close(id);
      continue;
    }
    // Each time the application took what it was sent, at most a turn and a step more.
    std::size_t sent = program_.ClientBytes(id);
    EXPECT_LE(sent, kit::kDecodedTurn + 2 * kit::kDecodeStep);
    std::size_t rounds = 0;
    for (; rounds < 10000; ++rounds) {
      // Stands for the application having taken all it was sent. Each call allows one more bounded
      // send, and a call after which the count stays the same means the page is finished. The
      // limit of 10000 rounds stops a page that would not end.
      Handler()->tcpCanReceive(id);
      const std::size_t now = program_.ClientBytes(id);
      EXPECT_LE(now - sent, kit::kDecodedTurn + 2 * kit::kDecodeStep);
      if (now == sent) break;
      sent = now;
    }
    // The lower bound follows from the upper one. The first send and the counted rounds each bring
    // at most that many bytes and together bring more than the decoded size, framing included, so
    // the rounds number at least the quotient rounded down. A page sent in one go would fail here.
    EXPECT_GE(rounds, c.decoded / (kit::kDecodedTurn + 2 * kit::kDecodeStep));
    const PostedBytes posted = program_.Posted(id);
    const std::size_t bodyAt = posted.ToClient.find("\r\n\r\n") + 4;
    // A page that leaves decoded must name neither the coding nor the coded length. The decoded
    // length is not known when the head goes, so the body is chunked.
    EXPECT_EQ(posted.ToClient.substr(0, bodyAt),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string body =
        WithoutEditMarks(Dechunked(std::string_view(posted.ToClient).substr(bodyAt)));
    EXPECT_EQ(body.size(), c.decoded);
    if (c.readsPaused) {
      EXPECT_TRUE(body == letters);
      // Exactly one pause and one resume. A missing 0 would leave the site's side stuck, and a
      // repeated 1 would show up as a third entry.
      EXPECT_EQ(posted.States, (std::vector<int>{1, 0}));
    } else {
      EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos);
      EXPECT_TRUE(posted.States.empty());
    }
    EXPECT_TRUE(posted.ToClient.ends_with("0\r\n\r\n"));
    EXPECT_EQ(posted.ClientEnded, c.siteCloses);
    Close(id);
  }
}

// One decoder a user here: a user's second coded page waits, unraised and unsent, until the first
// page's decoder is done with (its page ended, or its connection gone), then goes on whole; another
// user's page never waits.
TEST_F(HttpObjectsTest, ACodedPagePastItsUsersDecodersWaitsForOneAndNoOtherUsersPageDoes) {
  // One slot per user makes the second page wait at once. The seam puts this object in place of
  // the process's own for the length of the test; owned is declared first and so outlives it.
  const auto owned = std::make_shared<kit::TDecoderSlots>(1);
  const ScopedSeam<std::shared_ptr<kit::TDecoderSlots>> seam(&kit::TDecoderSlots::ReplaceProcess,
                                                             owned);
  kit::TDecoderSlots& slots = *owned;
  const std::string page = PageText(200 * 1024);
  const std::vector<std::uint8_t> bytes = Compress(page, TCoding::Gzip);
  const std::string coded(bytes.begin(), bytes.end());
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
      std::to_string(coded.size()) + "\r\n\r\n";
  const std::uint32_t user = selfUser_;
  const std::uint32_t other = selfUser_ + 1;
  // The page's body as the application reads it, once it has the whole answer.
  const auto delivered = [&](ENDPOINT_ID id) -> std::string {
    // Calls tcpCanReceive a fixed number of times, without looking for progress, which is plenty
    // for a page of 200 KiB. An answer without its last chunk gives a text that cannot equal the
    // page, so the comparison fails instead of Dechunked reading a cut chunk.
    for (int round = 0; round < 1000; ++round) Handler()->tcpCanReceive(id);
    const PostedBytes posted = program_.Posted(id);
    if (!posted.ToClient.ends_with("0\r\n\r\n")) return "(not whole)";
    return Dechunked(
        std::string_view(posted.ToClient).substr(posted.ToClient.find("\r\n\r\n") + 4));
  };
  // The program keeps the objects of all connections in one list, so they are counted by
  // connection id.
  const auto raised = [&](ENDPOINT_ID id) {
    int count = 0;
    for (const RaisedObject& object : program_.Objects(PF_OBJECT_HTTP_RESPONSE)) {
      count += object.Id == id ? 1 : 0;
    }
    return count;
  };
  // The two ways in which a decoder comes free: the page reaches its end, or its connection is
  // closed in the middle of it.
  for (const bool firstEnds : {true, false}) {
    SCOPED_TRACE(firstEnds ? "the first page ends" : "the first page's connection goes");
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_BYPASS);
    const ENDPOINT_ID first = Connect("192.0.2.30", 80, 0, user);
    Send(first, kGetRequest);
    // Half of the coded page is enough to raise the object and open the decoder but cannot end the
    // page, so the slot stays taken while the second page arrives.
    Receive(first, head + coded.substr(0, coded.size() / 2));
    EXPECT_EQ(raised(first), 1);
    EXPECT_EQ(slots.Open(user), 1u);

    const ENDPOINT_ID second = Connect("192.0.2.31", 80, 0, user);
    Send(second, kGetRequest);
    // The whole answer is here, and still nothing may be raised or sent, not even the head: the
    // program has to see the page decoded, which needs a slot.
    Receive(second, head + coded);
    EXPECT_EQ(raised(second), 0);
    EXPECT_EQ(program_.ClientBytes(second), 0u);
    EXPECT_EQ(slots.Waiting(user), 1u);
    // What it holds stops at what came: its reads pause until it has a decoder.
    EXPECT_EQ(program_.Posted(second).States, (std::vector<int>{1}));

    const ENDPOINT_ID another = Connect("192.0.2.32", 80, 0, other);
    Send(another, kGetRequest);
    Receive(another, head + coded);
    // Checked while the second page is still waiting: slots are counted per user, so a full user
    // must not hold up another one. Its slot is free again as soon as its page is through.
    EXPECT_TRUE(delivered(another) == page);
    EXPECT_EQ(slots.Open(other), 0u);

    if (firstEnds) {
      // The rest of the first page arrives and delivered then draws it to its end, so that its
      // decoder is done with before the second page is looked at.
      Receive(first, coded.substr(coded.size() / 2));
      EXPECT_TRUE(delivered(first) == page);
    } else {
      Close(first);
    }
    // No further byte came from the second site. The freed slot alone must set the waiting page
    // going, from the bytes the layer held back.
    EXPECT_EQ(raised(second), 1);
    EXPECT_TRUE(delivered(second) == page);
    EXPECT_EQ(program_.Posted(second).States, (std::vector<int>{1, 0}));
    EXPECT_EQ(slots.Open(user), 0u);
    Close(second);
    Close(another);
    if (firstEnds) Close(first);
  }
}

// A page buffered decoded past the decoded bound is raised once more with all of it; streamed
// from there, the application gets it decoded to its end, never the site's coding.
TEST_F(HttpObjectsTest, ADecodedPageBufferedToItsBoundStreamsOnDecoded) {
  // Eight MiB more than the decoded bound, so the page is sure to reach it and a good part is
  // still left to stream afterwards.
  const std::size_t decoded = kit::kMaxDecodedBody + (8 << 20);
  const std::string body = ZeroBomb(decoded, TCoding::Gzip);
  program_.SetFilters({PF_FILTER_HTTP});
  // The first part is answered with buffering. The object raised at the bound and the pieces after
  // it get PF_PART_SEND_AND_CONTINUE, so the page changes from buffered to streamed in its middle.
  program_.SetVerdicts(PF_OBJECT_HTTP_RESPONSE, {PF_PART_FILTER, PF_PART_SEND_AND_CONTINUE});
  const ENDPOINT_ID id = Connect("192.0.2.30", 80);
  Send(id, kGetRequest);
  Receive(id,
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
          "Content-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 64 * 1024)
    Receive(id, body.substr(at, 64 * 1024));
  for (std::size_t sent = 0, rounds = 0; rounds < 10000; ++rounds) {
    Handler()->tcpCanReceive(id);
    const std::size_t now = program_.ClientBytes(id);
    if (now == sent) break;
    sent = now;
  }
  const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
  ASSERT_GE(objects.size(), 2u);
  EXPECT_FALSE(objects[1].Whole);
  // Together with the next line this pins the buffered size to less than one decode step below the
  // bound: the object must not be larger than the bound, and must not be raised long before it
  // either.
  EXPECT_LE(objects[1].Body.size(), kit::kMaxDecodedBody);
  EXPECT_GT(objects[1].Body.size() + kit::kDecodeStep, kit::kMaxDecodedBody);
  const PostedBytes posted = program_.Posted(id);
  const std::size_t bodyAt = posted.ToClient.find("\r\n\r\n") + 4;
  EXPECT_EQ(posted.ToClient.substr(0, bodyAt),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string text =
      WithoutEditMarks(Dechunked(std::string_view(posted.ToClient).substr(bodyAt)));
  // More than the bound has to arrive, all of it zero bytes once the edits are taken out. Coded
  // bytes sent after the change to streaming would fail one of these two checks.
  EXPECT_EQ(text.size(), decoded);
  EXPECT_EQ(text.find_first_not_of('\0'), std::string::npos);
  EXPECT_TRUE(posted.ToClient.ends_with("0\r\n\r\n"));
  Close(id);
}

// Any token is a method, in any case and of any length: its request reaches the program, whose
// verdict applies to it as to any other, and the connection stays filtered.
TEST_F(HttpObjectsTest, AnyTokenIsAMethodWhoseRequestIsFiltered) {
  // The names cover lower case, a hyphen, a digit, a long name, all the punctuation HTTP allows in
  // a token, and a token of 2000 letters, so a layer that knew a list of methods or capped their
  // length would fail.
  const std::string methods[] = {"patch",           "M-SEARCH",
                                 "PROPFIND2",       "UPDATEREDIRECTREF",
                                 "!#$%&'*+-.^_`|~", std::string(2000, 'q')};
  for (const std::string& method : methods) {
    for (const int verdict : {PF_PART_FILTER, PF_PART_BLOCK}) {
      // Cuts the 2000-letter method to 20 characters so that a failure message stays readable.
      SCOPED_TRACE(method.substr(0, 20) + ", verdict " + std::to_string(verdict));
      program_.Reset(TestProgram::Transport::Record);
      program_.SetFilters({PF_FILTER_HTTP});
      program_.SetVerdict(PF_OBJECT_HTTP_REQUEST, verdict);
      const ENDPOINT_ID id = Connect("192.0.2.30", 80);
      const std::string request = method + " /m HTTP/1.1\r\nHost: a.test\r\n\r\n";
      Send(id, request);
      const auto requests = program_.Objects(PF_OBJECT_HTTP_REQUEST);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].Status, method + " /m HTTP/1.1\r\n");
      const PostedBytes posted = program_.Posted(id);
      if (verdict == PF_PART_BLOCK) {
        EXPECT_EQ(posted.ToServer, "");
        EXPECT_EQ(posted.ToClient, Expand("X", ""));
      } else {
        EXPECT_EQ(posted.ToServer, request);
        // The answer is sent to see whether the connection is still filtered: if the layer had let
        // go, the bytes would pass but no response object would be raised.
        Receive(id, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        EXPECT_EQ(program_.Objects(PF_OBJECT_HTTP_RESPONSE).size(), 1u);
      }
      EXPECT_FALSE(pfc_canDisableFiltering(id));
      Close(id);
    }
  }
}

// The port belongs to the Host field and not to the request line: the target loses its scheme,
// host and port, while "Host: a.test:8080" stays. The header block the program gets includes the
// blank line that ends it.
TEST_F(HttpObjectsTest, AbsoluteFormReachesTheProgramInOriginForm) {
  program_.SetFilters({PF_FILTER_HTTP});
  const ENDPOINT_ID id = Connect("192.0.2.30", 80);
  Send(id, "GET http://a.test:8080/p?q=1 HTTP/1.1\r\nHost: a.test:8080\r\n\r\n");
  const auto requests = program_.Objects(PF_OBJECT_HTTP_REQUEST);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Status, "GET /p?q=1 HTTP/1.1\r\n");
  EXPECT_EQ(requests[0].Headers, "Host: a.test:8080\r\n\r\n");
  Close(id);
}

// The site's bytes are read where they arrive and only the rest of a read is kept: however its
// reads cut an answer (an interim one and the final one with its body), the application gets the
// same bytes, passed on or buffered whole for the program, and the next exchange follows.
TEST_F(HttpObjectsTest, AnswersReadInAnyCutGoOnTheSame) {
  const std::string second = "GET /2 HTTP/1.1\r\nHost: a.test\r\n\r\n";
  // The first answer is an interim response and a final one of 8200 body bytes, 8311 bytes in all;
  // the second has a body of 4 bytes and shows that the layer found the end of the first.
  const std::vector<std::string> answers = {
      "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" + Expand("L8200 abc", kResponseHead),
      Expand("L4 a", kResponseHead)};
  for (const int verdict : {PF_PART_BYPASS, PF_PART_FILTER}) {
    // Reads of 1 byte cut at each possible place, 7 lets the cuts drift across line ends and
    // heads, 4096 splits the body, and 9000 takes the first answer in one read.
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{9000}}) {
      SCOPED_TRACE("verdict " + std::to_string(verdict) + ", reads of " + std::to_string(cut));
      program_.Reset(TestProgram::Transport::Record);
      program_.SetFilters({PF_FILTER_HTTP});
      program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, verdict);
      const ENDPOINT_ID id = Connect("192.0.2.30", 80);
      // Both requests go in at once; the second is held back until the first response is through,
      // so toServer has both just when each answer was recognised as complete.
      Send(id, kGetRequest + second);
      for (const std::string& answer : answers) {
        // Each answer is cut from its own start, so no read holds the end of one answer and the
        // start of the next.
        for (std::size_t at = 0; at < answer.size(); at += cut) Receive(id, answer.substr(at, cut));
      }
      const PostedBytes posted = program_.Posted(id);
      EXPECT_EQ(posted.ToServer, kGetRequest + second);
      EXPECT_EQ(ShownBytes(posted.ToClient), ShownBytes(answers[0] + answers[1]));
      Close(id);
    }
  }
}

// A buffered body that reaches the bound is raised once more, given over whole, and the
// program's verdict decides what goes on: buffered further, the body as it stands; streamed, the
// buffered part edited as the first piece and the rest as it comes, framed anew (chunked between
// HTTP/1.1 ends, else ended by the close); blocked, the block response.
TEST_F(HttpObjectsTest, ABufferedBodyIsRaisedOnceMoreAtTheBound) {
  const std::string piece(64 * 1024, 'p');
  const std::size_t pieces = 16 + 2;  // the bound and two pieces more
  const LoweredBufferedBound lowered(16 * piece.size());
  // The bound is 16 pieces, 1 MiB, and the 17th piece is the first to take the body past it, so
  // the object raised there holds 17 * 65536 = 1114112 bytes. One piece is left to show what
  // happens after the verdict.
  const std::size_t atBound = (pieces - 1) * piece.size();
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pieces * piece.size()) + "\r\n\r\n";
  struct Case {
    const char* name;
    int verdict;
    const char* request;
    std::string clientHead;  // empty: the block response alone
    std::string body;        // the body as the application reads it
    bool closed;
  };
  // Two objects are edited: the 17 buffered pieces as one, then the last piece, which gives 18 *
  // 65536 + 2 bytes. Content-Length tells where the body ends, so no empty object with a third
  // edit follows, not even for the HTTP/1.0 client.
  const std::string edited =
      std::string(atBound, 'p') + kEdit + piece + kEdit;  // each piece raised gets an edit
  const Case cases[] = {
      {"buffered further", PF_PART_FILTER, "GET /r HTTP/1.1\r\nHost: a.test\r\n\r\n", head,
       std::string(pieces * piece.size(), 'p'), false},
      {"streamed", PF_PART_SEND_AND_CONTINUE, "GET /r HTTP/1.1\r\nHost: a.test\r\n\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", edited, false},
      {"streamed to HTTP/1.0", PF_PART_SEND_AND_CONTINUE, "GET /r HTTP/1.0\r\nHost: a.test\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", edited, true},
      {"blocked", PF_PART_BLOCK, "GET /r HTTP/1.1\r\nHost: a.test\r\n\r\n", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters({PF_FILTER_HTTP});
    // The first part is answered with buffering, so the row's verdict meets the object raised at
    // the bound.
    program_.SetVerdicts(PF_OBJECT_HTTP_RESPONSE, {PF_PART_FILTER, c.verdict});
    const ENDPOINT_ID id = Connect("192.0.2.30", 80);
    Send(id, c.request);
    Receive(id, head);
    // Pieces go on arriving after the verdict. In the blocked row that last piece must leave no
    // trace behind the block response.
    for (std::size_t i = 0; i < pieces; ++i) Receive(id, piece);
    const PostedBytes posted = program_.Posted(id);
    if (c.clientHead.empty()) {
      EXPECT_EQ(posted.ToClient, Expand("X", ""));
    } else {
      ASSERT_EQ(posted.ToClient.substr(0, c.clientHead.size()), c.clientHead);
      const std::string_view rest = std::string_view(posted.ToClient).substr(c.clientHead.size());
      // The expected head tells how to read the rest: chunks are taken apart, while a body that
      // ends with the close is compared as it stands and must not end in a last chunk.
      const bool chunked = c.clientHead.find("chunked") != std::string::npos;
      const std::string body = chunked ? Dechunked(rest) : std::string(rest);
      EXPECT_EQ(body.size(), c.body.size());
      EXPECT_TRUE(body == c.body);
      EXPECT_EQ(rest.ends_with("0\r\n\r\n"), chunked);
    }
    EXPECT_EQ(posted.ClientEnded, c.closed);
    // The first part, buffered; then the part at the bound, with all that was buffered.
    const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
    ASSERT_GE(objects.size(), 2u);
    EXPECT_FALSE(objects[1].Whole);
    EXPECT_EQ(objects[1].Body.size(), atBound);
    Close(id);
  }
}

}  // namespace
}  // namespace veq::test
