// The HTTP/1 transport over Asio and Beast: an accept loop that never stops on a
// failed accept, and connections that read a head, let the application decide, read
// the body only when a handler wants it, and run the handler on their strand.
#include "web/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "platform/system.hpp"
#include "web/app.hpp"
#include "web/body.hpp"

namespace trovane::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Cookies that other local servers set on 127.0.0.1 reach every port: room for them.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// What is read and dropped from a client whose body was refused unread, so that the
// close does not reset the connection before the answer is read.
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Application> app)
      : socket_(std::move(socket)), app_(std::move(app)), drain_timer_(socket_.get_executor()) {}

  void start() { read_head(); }

 private:
  void read_head() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The size is judged once the route is known: a refused request gets its own
    // answer, not a 413.
    parser_->body_limit(boost::none);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
          ec == asio::error::operation_aborted) {
        close();
        return;
      }
      unsigned status = ec == http::error::header_limit ? 431 : 400;
      std::string reason(http::obsolete_reason(static_cast<http::status>(status)));
      send_raw("HTTP/1.1 " + std::to_string(status) + " " + reason +
                   "\r\ncontent-length: 0\r\nconnection: close\r\n\r\n",
               true);
      return;
    }
    const auto& head = parser_->get();
    request_ = Request{};
    request_.method = std::string(head.method_string());
    std::string_view target = head.target();
    std::size_t question = target.find('?');
    request_.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request_.query = std::string(target.substr(question + 1));
    for (const auto& field : head) request_.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
    keep_alive_ = head.keep_alive();
    http10_ = head.version() < 11;

    plan_ = app_->plan(request_);
    if (plan_.answer) {
      respond(app_->finish(std::move(*plan_.answer)));
      return;
    }
    if (parser_->is_done()) {
      run();
      return;
    }
    auto length = parser_->content_length();
    if (length && *length > kBodyLimit) {
      respond(app_->finish(body_too_large()));
      return;
    }
    parser_->body_limit(kBodyLimit);
    auto expect = request_.header("expect");
    if (expect && lower(*expect) == "100-continue") {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(continue_),
                        [self = shared_from_this()](beast::error_code e, std::size_t) {
                          if (e) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->respond(self->app_->finish(body_too_large()));
      if (ec) return self->respond(self->app_->finish(body_unreadable(ec.message())));
      self->request_.body = self->parser_->release().body();
      self->run();
    });
  }

  // The handler runs here, on this connection's strand: it blocks one worker thread
  // for its operation while the other connections go on on the others.
  void run() {
    Response response;
    try {
      response = app_->run(plan_, request_);
    } catch (const std::exception& e) {
      response = text_response(500, e.what());
    }
    respond(app_->finish(std::move(response)));
  }

  void respond(const Response& response) {
    // A body left unread would be taken for the next request: such a connection ends.
    bool close_after = !keep_alive_ || !parser_->is_done();
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto& [name, value] : response.headers) {
      if (name == "content-length" || name == "connection") continue;
      out += name;
      out += ": ";
      out += value;
      out += "\r\n";
    }
    out += "content-length: " + std::to_string(response.body.size()) + "\r\n";
    if (close_after) {
      out += "connection: close\r\n";
    } else if (http10_) {
      out += "connection: keep-alive\r\n";
    }
    out += "\r\n";
    if (request_.method != "HEAD") out += response.body;
    send_raw(std::move(out), close_after);
  }

  void send_raw(std::string bytes, bool close_after) {
    out_ = std::move(bytes);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (close_after) return self->drain_and_close();
      self->read_head();
    });
  }

  // Half-closes, then reads what the client still sends for a short while, so that the
  // answer is not lost to a reset.
  void drain_and_close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    drain_timer_.expires_after(kDrainTime);
    drain_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainLimit) {
        self->drain_timer_.cancel();
        self->close();
        return;
      }
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  std::shared_ptr<const Application> app_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Application::Plan plan_;
  bool keep_alive_ = true;
  bool http10_ = false;
  std::string continue_;
  std::string out_;
  asio::steady_timer drain_timer_;
  std::array<char, 16 * 1024> drain_buffer_{};
  std::size_t drained_ = 0;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& context, tcp::acceptor acceptor, std::shared_ptr<const Application> app)
      : context_(context), acceptor_(std::move(acceptor)), app_(std::move(app)), retry_(context) {}

  void accept() {
    acceptor_.async_accept(asio::make_strand(context_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        std::make_shared<Connection>(std::move(socket), self->app_)->start();
        return self->accept();
      }
      // A client that went away before it was accepted is skipped at once; anything
      // else (out of descriptors, say) gets a pause before the next try.
      if (ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
          ec == asio::error::connection_reset) {
        return self->accept();
      }
      self->retry_.expires_after(std::chrono::seconds(1));
      self->retry_.async_wait([self](beast::error_code) { self->accept(); });
    });
  }

 private:
  asio::io_context& context_;
  tcp::acceptor acceptor_;
  std::shared_ptr<const Application> app_;
  asio::steady_timer retry_;
};

}  // namespace

Result<std::uint16_t> start_server(asio::io_context& context, std::uint16_t port) {
  tcp::acceptor acceptor(context);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail(Error::from_os(ec));
#ifndef _WIN32
  // On POSIX this only lets a restarted server take its port back from connections
  // still in TIME_WAIT; a port another process listens on stays refused. (On Windows
  // it would let two servers share the port.)
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  acceptor.bind(endpoint, ec);
  if (ec) return fail(Error::from_os(ec));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(Error::from_os(ec));
  std::uint16_t bound = acceptor.local_endpoint(ec).port();
  if (ec) return fail(Error::from_os(ec));

  ServerContext server;
  server.port = bound;
  if (auto cwd = platform::current_dir()) server.start_dir = *cwd;
  auto app = std::make_shared<const Application>(app_router(server));
  std::make_shared<Listener>(context, std::move(acceptor), std::move(app))->accept();
  return bound;
}

}  // namespace trovane::web
