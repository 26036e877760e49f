/*
 * Runs an OpenSSL client handshake only as far as its first message, which lands in a memory
 * buffer and is returned as a string. TlsRecord is separate: it frames a payload by hand, so tests
 * can split or spoil a hello.
 */
#include "tests/kit/protocol/client_hello_maker.h"

#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>

namespace veq::test {

std::string MakeClientHello(const HelloOptions& options) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  if (options.MaxVersion != 0) {
    // Old versions need the lowest security level to be offered at all.
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
    // Zero means the lowest version the library supports, so only the maximum limits the offer.
    SSL_CTX_set_min_proto_version(context.get(), 0);
    SSL_CTX_set_max_proto_version(context.get(), options.MaxVersion);
  }
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // The SSL object now owns both BIOs, so neither is freed here.
  SSL_set_bio(ssl.get(), in, out);
  SSL_set_connect_state(ssl.get());
  if (!options.ServerName.empty()) SSL_set_tlsext_host_name(ssl.get(), options.ServerName.c_str());
  if (!options.Alpn.empty()) {
    std::string wire;
    for (const std::string& protocol : options.Alpn) {
      // ALPN puts a length byte before each name: "h2" becomes 2, 'h', '2'.
      wire.push_back(static_cast<char>(protocol.size()));
      wire += protocol;
    }
    SSL_set_alpn_protos(ssl.get(), reinterpret_cast<const unsigned char*>(wire.data()),
                        static_cast<unsigned>(wire.size()));
  }
  // With no answer to read, this cannot succeed; the empty check below catches failure.
  SSL_do_handshake(ssl.get());
  std::string hello(BIO_ctrl_pending(out), '\0');
  BIO_read(out, hello.data(), static_cast<int>(hello.size()));
  if (hello.empty()) throw std::runtime_error("no ClientHello made");
  return hello;
}

std::string TlsRecord(int type, const std::string& payload) {
  // The length goes high byte first: 300 gives 1, 44.
  std::string record = {static_cast<char>(type), 3, 1, static_cast<char>(payload.size() >> 8),
                        static_cast<char>(payload.size() & 0xff)};
  return record + payload;
}

}  // namespace veq::test
