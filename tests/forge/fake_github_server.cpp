/*
 * Plays an HTTPS host for tests, reached through an HTTP proxy on the loopback address. The
 * constructor makes a throwaway authority and a certificate for the host, writes the authority to
 * a file, opens a port and starts one thread. On that thread each connection must first send
 * CONNECT for the host; then TLS starts on the same socket and each request goes to the handler.
 * Requests are also recorded under a mutex, so the test can read them from its own thread. A
 * client needs both the proxy address and the authority file to get through.
 */
#include "fake_github_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace fake_github {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// Lets unique_ptr release the OpenSSL object, also when check() throws halfway through the setup.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context carries issuer and subject because some values are worked out from them: hash, for
// instance, is computed from the public key of cert, which must therefore be set before this is
// called.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(extension != nullptr, "extension");
  // The position -1 appends. The certificate takes a copy, so the extension is still ours to free.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer` (itself when null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                      const std::vector<std::pair<int, std::string>>& extensions) {
  Cert cert(X509_new());
  check(cert != nullptr, "new");
  // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates a clock that is slightly off; the certificate ends a
  // day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  for (const auto& [nid, value] : extensions) add_extension(cert.get(), issuer ? issuer : cert.get(), nid, value.c_str());
  // Signing comes last because the signature covers all the fields set above. The call returns the
  // length of the signature, or 0 on failure.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

// Cuts the port off the target of a CONNECT, so example.com:443 becomes example.com. Without a
// colon rfind gives npos and the whole text is kept.
std::string host_of_authority(std::string_view authority) { return std::string(authority.substr(0, authority.rfind(':'))); }

}  // namespace

// Lives on the heap so that its address stays the same for the thread and the coroutines that use
// it. The destructor of Server has to join the thread before this goes away.
struct Server::State {
  std::string host;
  Handler handler;
  std::filesystem::path ca_file;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  // Declared after io because it is built from it, and so also destroyed before it.
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  // Guards seen, which the server thread fills while a test may be reading it.
  mutable std::mutex mutex;
  std::vector<Request> seen;
  std::thread thread;

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> connect;
      co_await http::async_read(socket, buffer, connect, asio::use_awaitable);
      // Anything but a CONNECT to the expected host gets a 403 and the connection ends, so a
      // client that strays to another host fails visibly and is never passed on.
      if (connect.method() != http::verb::connect || host_of_authority(connect.target()) != host) {
        http::response<http::string_body> refused{http::status::forbidden, 11};
        refused.body() = "only CONNECT to " + host;
        refused.prepare_payload();
        co_await http::async_write(socket, refused, asio::use_awaitable);
        co_return;
      }
      static constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
      co_await asio::async_write(socket, asio::buffer(established), asio::use_awaitable);

      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      // A buffer of its own, since it holds decrypted bytes. It lives outside the loop because a
      // read may already take in the start of the next request.
      boost::beast::flat_buffer inner;
      for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(stream, inner, request, asio::use_awaitable);
        Request seen_request{std::string(request.method_string()), std::string(request.target()),
                             std::string(request[http::field::authorization]), request.body()};
        {
          // The lock ends before the handler runs, so a handler may call requests() without a
          // deadlock. Recording first also means that a client holding its answer can count on its
          // request being in the list.
          std::lock_guard lock(mutex);
          seen.push_back(seen_request);
        }
        // Runs on the server thread, so a slow handler holds up the other connections too. A
        // standard exception from it ends this connection without an answer.
        const Response answer = handler(seen_request);
        http::response<http::string_body> response{static_cast<http::status>(answer.status), request.version()};
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.body() = answer.body;
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        co_await http::async_write(stream, response, asio::use_awaitable);
        if (!request.keep_alive()) break;
      }
    } catch (const std::exception&) {
      // The client went away or spoke no TLS; nothing to answer.
    }
  }

  // Each connection gets a coroutine of its own, so one that is kept open does not stop the next
  // from being accepted.
  asio::awaitable<void> accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

Server::Server(std::string host, std::filesystem::path folder, Handler handler, std::chrono::seconds limit)
    : state_(std::make_unique<State>()) {
  state_->host = std::move(host);
  state_->handler = std::move(handler);

  Key ca_key(EVP_EC_gen("P-256"));
  Key leaf_key(EVP_EC_gen("P-256"));
  check(ca_key && leaf_key, "keys");
  // With no issuer given, the authority signs itself. CA:TRUE and keyCertSign are what allow it to
  // vouch for the leaf.
  Cert ca = make_certificate(ca_key.get(), "Velmor Test Authority", nullptr, ca_key.get(), 1,
                             {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}});
  // The alternative name matters most here, as clients check the host against it.
  Cert leaf = make_certificate(leaf_key.get(), state_->host.c_str(), ca.get(), ca_key.get(), 2,
                               {{NID_basic_constraints, "critical,CA:FALSE"},
                                {NID_key_usage, "critical,digitalSignature"},
                                {NID_ext_key_usage, "serverAuth"},
                                {NID_subject_alt_name, "DNS:" + state_->host}});

  state_->ca_file = folder / "test-authority.pem";
  FILE* out = std::fopen(state_->ca_file.c_str(), "w");
  check(out != nullptr, "authority file");
  // Only the certificate is written; the keys stay in memory.
  PEM_write_X509(out, ca.get());
  std::fclose(out);

  check(SSL_CTX_use_certificate(state_->tls.native_handle(), leaf.get()) == 1, "use certificate");
  check(SSL_CTX_use_PrivateKey(state_->tls.native_handle(), leaf_key.get()) == 1, "use key");

  // Port 0 lets the system pick a free one, so servers can run side by side. The real number is
  // known only after bind and is read back below.
  const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(loopback.protocol());
  state_->acceptor.bind(loopback);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  // Queued before the thread starts, because an io_context without work returns from run_for at
  // once.
  asio::co_spawn(state_->io, state_->accept(), asio::detached);
  // Bounded: the server stops by itself even if a test never ends it.
  state_->thread = std::thread([state = state_.get(), limit] { state->io.run_for(limit); });
}

Server::~Server() {
  // Stopping first matters: join() alone would wait until the time limit has passed.
  state_->io.stop();
  state_->thread.join();
}

// The scheme is plain http because the client speaks to the proxy unencrypted; TLS begins only
// inside the tunnel.
std::string Server::proxy_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

const std::filesystem::path& Server::certificate_authority() const { return state_->ca_file; }

// Returns a copy made under the lock, so the caller can go through it while the server keeps
// recording.
std::vector<Request> Server::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

}  // namespace fake_github
