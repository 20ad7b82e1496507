// The HTTP/1 transport over Asio and Beast: an accept loop that never stops on a
// failed accept and makes room by closing the connections waiting longest, and
// connections that read a head, let the application decide, read the body only when a
// handler wants it, and hand store work to threads of its own, each wait under a limit.
#include "web/transport/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/descriptor_limit.hpp"
#include "platform/system.hpp"
#include "web/api/body.hpp"
#include "web/transport/app.hpp"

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
// How much a kept-alive connection reads at once while it waits for its next request:
// its buffer is let go of before that wait, so that idle connections hold little.
constexpr std::size_t kFirstRead = 1024;
// Where the descriptor limit is unknown, the connections kept open at most.
constexpr std::size_t kDefaultConnections = 4096;

// A connection's wait mark: 0 while it works on a request (not to be closed to make
// room), kPicked once the accept loop chose to close it, else when it began waiting for
// a request (steady clock ticks, at least 1).
constexpr std::int64_t kBusy = 0;
constexpr std::int64_t kPicked = -1;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

class Connection;

// Every open connection, so that the one waiting longest for a request can be closed to
// make room for a new client. A connection leaves the list in its destructor, under the
// lock, so one that is listed is still whole while the lock is held; no owning pointer
// is let go under the lock, which could run that destructor there.
class Connections {
 public:
  using Slot = std::list<Connection*>::iterator;

  Slot add(Connection* connection) {
    std::lock_guard lock(mutex_);
    all_.push_back(connection);
    return std::prev(all_.end());
  }
  void remove(Slot slot) {
    std::lock_guard lock(mutex_);
    all_.erase(slot);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return all_.size();
  }
  // Marks the connection that has waited longest as picked and returns it; null when
  // every connection is busy with a request.
  std::shared_ptr<Connection> pick_longest_waiting();

 private:
  mutable std::mutex mutex_;
  std::list<Connection*> all_;
};

// What the listener and all its connections share. It lives as long as the accept
// loop, which runs for good.
struct Shared {
  Shared(Application served, const ServerOptions& resolved, std::size_t store_threads)
      : app(std::move(served)), options(resolved), store(store_threads) {}

  const Application app;
  const ServerOptions options;  // max_connections and store_threads resolved
  asio::thread_pool store;
  Connections connections;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)), app_(shared_->app), options_(shared_->options) {}
  ~Connection() {
    if (slot_) shared_->connections.remove(*slot_);
  }

  void start() {
    slot_ = shared_->connections.add(this);
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->mark_waiting();
      self->stream_.expires_after(self->options_.head_time);
      self->read_head();
    });
  }

  // Marks this connection picked to make room, if it is still waiting for a request and
  // has been since `since`.
  bool pick(std::int64_t since) { return wait_mark_.compare_exchange_strong(since, kPicked); }
  // Takes it out of the choice for good (it is being destroyed).
  void drop_mark(std::int64_t since) { wait_mark_.compare_exchange_strong(since, kBusy); }
  std::int64_t wait_mark() const { return wait_mark_.load(std::memory_order_relaxed); }
  // Closes it on its own strand.
  void close_soon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  void mark_waiting() {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    wait_mark_.store(std::max<std::int64_t>(ticks, 1));
  }
  // Ends the wait; false when the accept loop picked this connection to close.
  bool end_wait() { return wait_mark_.exchange(kBusy) != kPicked; }

  // A kept-alive connection idles until its next request begins, then has the head
  // time for the rest of the head.
  void next_request() {
    mark_waiting();
    if (buffer_.size() > 0) {
      stream_.expires_after(options_.head_time);
      return read_head();
    }
    buffer_.shrink_to_fit();
    stream_.expires_after(options_.idle_time);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec || self->wait_mark() == kPicked) return self->close();
                              self->stream_.expires_after(self->options_.head_time);
                              self->read_head();
                            });
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The size is judged once the route is known: a refused request gets its own
    // answer, not a 413.
    parser_->body_limit(boost::none);
    request_ = Request{};
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (!end_wait()) return close();
    if (ec) {
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
          ec == asio::error::operation_aborted || ec == beast::error::timeout) {
        close();
        return;
      }
      keep_alive_ = false;
      respond(app_.finish(Response{ec == http::error::header_limit ? 431u : 400u, {}, {}}));
      return;
    }
    const auto& head = parser_->get();
    request_.method = std::string(head.method_string());
    std::string_view target = head.target();
    std::size_t question = target.find('?');
    request_.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request_.query = std::string(target.substr(question + 1));
    for (const auto& field : head)
      request_.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
    keep_alive_ = head.keep_alive();
    http10_ = head.version() < 11;

    plan_ = app_.plan(request_);
    if (plan_.answer) {
      respond(app_.finish(std::move(*plan_.answer)));
      return;
    }
    if (parser_->is_done()) {
      run();
      return;
    }
    auto length = parser_->content_length();
    if (length && *length > kBodyLimit) {
      respond(app_.finish(body_too_large()));
      return;
    }
    parser_->body_limit(kBodyLimit);
    auto expect = request_.header("expect");
    if (expect && lower(*expect) == "100-continue") {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(options_.stall_time);
      asio::async_write(stream_, asio::buffer(continue_),
                        [self = shared_from_this()](beast::error_code e, std::size_t) {
                          if (e) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  // Read piece by piece, each under the stall time, so that a slow body that keeps
  // coming is read and one that stops is not waited on.
  void read_body() {
    stream_.expires_after(options_.stall_time);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec == http::error::body_limit)
                              return self->respond(self->app_.finish(body_too_large()));
                            if (ec == beast::error::timeout) return self->close();
                            if (ec) return self->respond(self->app_.finish(body_unreadable(ec.message())));
                            if (!self->parser_->is_done()) return self->read_body();
                            self->request_.body = self->parser_->release().body();
                            self->run();
                          });
  }

  Response call_handler() const {
    try {
      return app_.finish(app_.run(plan_, request_));
    } catch (const std::exception& e) {
      return app_.finish(text_response(500, e.what()));
    }
  }

  // A handler that may wait on a store runs on the store threads, so that a store
  // locked by another program holds up no connection but its own; the answer is then
  // written back on this connection's strand. Nothing else touches the request while
  // the handler runs.
  void run() {
    stream_.expires_never();
    if (!plan_.route->touches_store) return respond(call_handler());
    asio::post(shared_->store, [self = shared_from_this()] {
      Response response = self->call_handler();
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response)] { self->respond(response); });
    });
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
    out_ = std::move(out);
    stream_.expires_after(options_.stall_time);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (close_after) return self->drain_and_close();
                        self->next_request();
                      });
  }

  // Half-closes, then reads what the client still sends for a short while, so that the
  // answer is not lost to a reset.
  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kDrainLimit) return self->close();
                              self->drain();
                            });
  }

  void close() {
    wait_mark_.store(kBusy);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  const Application& app_;
  const ServerOptions& options_;
  std::optional<Connections::Slot> slot_;
  std::atomic<std::int64_t> wait_mark_{kBusy};
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Application::Plan plan_;
  bool keep_alive_ = true;
  bool http10_ = false;
  std::string continue_;
  std::string out_;
  std::array<char, 16 * 1024> drain_buffer_{};
  std::size_t drained_ = 0;
};

std::shared_ptr<Connection> Connections::pick_longest_waiting() {
  // Owners taken for a choice that fell through, let go once the lock is released.
  std::vector<std::shared_ptr<Connection>> let_go;
  std::lock_guard lock(mutex_);
  for (;;) {
    Connection* oldest = nullptr;
    std::int64_t since = 0;
    for (Connection* connection : all_) {
      std::int64_t mark = connection->wait_mark();
      if (mark > 0 && (!oldest || mark < since)) {
        oldest = connection;
        since = mark;
      }
    }
    if (!oldest) return nullptr;
    std::shared_ptr<Connection> owner = oldest->weak_from_this().lock();
    if (!owner) {
      oldest->drop_mark(since);
      continue;
    }
    // It may have begun a request since it was looked at: then look again.
    if (oldest->pick(since)) return owner;
    let_go.push_back(std::move(owner));
  }
}

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& context, tcp::acceptor acceptor, std::shared_ptr<Shared> shared)
      : context_(context), acceptor_(std::move(acceptor)), shared_(std::move(shared)), retry_(context) {}

  void accept() {
    acceptor_.async_accept(asio::make_strand(context_),
                           [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                             if (!ec) {
                               self->take(std::move(socket));
                               return self->accept();
                             }
                             // A client that went away before it was accepted is skipped at once. Out of
                             // descriptors, a waiting connection is closed and the accept tried again soon;
                             // anything else gets a pause before the next try.
                             if (ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
                                 ec == asio::error::connection_reset) {
                               return self->accept();
                             }
                             auto pause = std::chrono::milliseconds(1000);
                             if ((ec == boost::system::errc::too_many_files_open ||
                                  ec == boost::system::errc::too_many_files_open_in_system) &&
                                 self->make_room())
                               pause = std::chrono::milliseconds(20);
                             self->retry_.expires_after(pause);
                             self->retry_.async_wait([self](beast::error_code) { self->accept(); });
                           });
  }

 private:
  void take(tcp::socket socket) {
    // Answers go out as soon as they are written, not held back to fill a packet.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (shared_->connections.size() >= shared_->options.max_connections) make_room();
    std::make_shared<Connection>(std::move(socket), shared_)->start();
  }

  bool make_room() {
    auto connection = shared_->connections.pick_longest_waiting();
    if (!connection) return false;
    connection->close_soon();
    return true;
  }

  asio::io_context& context_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
  asio::steady_timer retry_;
};

ServerOptions resolved(ServerOptions options) {
  if (options.max_connections == 0) {
    auto limit = platform::descriptor_limit();
    // A quarter of the descriptors stays for the files, databases and child processes
    // of the requests in progress.
    options.max_connections = limit ? std::max<std::size_t>(*limit / 4 * 3, 1) : kDefaultConnections;
  }
  if (options.store_threads == 0) options.store_threads = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

}  // namespace

Result<std::uint16_t> start_server(asio::io_context& context, std::uint16_t port, const Registry& registry,
                                   const ServerOptions& options) {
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
  server.agents = &registry;
  if (auto cwd = platform::current_dir()) server.start_dir = *cwd;
  ServerOptions settled = resolved(options);
  auto shared = std::make_shared<Shared>(app_router(server), settled, settled.store_threads);
  std::make_shared<Listener>(context, std::move(acceptor), std::move(shared))->accept();
  return bound;
}

}  // namespace trovane::web
