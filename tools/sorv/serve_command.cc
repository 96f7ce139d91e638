// `sorv serve`: the project's search as an HTTP service. The project is
// opened once; a pool of threads answers the JSON API (search_service.h)
// and serves the search page. SIGTERM or SIGINT stop the service cleanly:
// connections already accepted are answered, then the listening socket
// closes and the command returns.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "pelk/base.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/request_pool.h"
#include "tools/sorv/search_page.h"
#include "tools/sorv/search_service.h"

namespace sorv {
namespace {

void Reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void ReplyError(httplib::Response& res, int status, const std::string& message) {
  Reply(res, status, Json{{"error", message}});
}

// Reads the request body itself, whatever its Content-Type says, so that
// `curl -d` works and a form body is never parsed; at most the body limit.
// Returns false after answering 400 when the body cannot be taken.
bool ReadBody(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& read, uint64_t limit, std::string& body) {
  if (req.is_multipart_form_data()) {
    ReplyError(res, 400, "the request body must be JSON, not a multipart form");
    return false;
  }
  bool over = false;
  const bool complete = read([&](const char* data, size_t size) {
    over = body.size() + size > limit;
    if (!over) body.append(data, size);
    return !over;
  });
  if (over || res.status == 413) {
    ReplyError(res, 400, "the request body is over the limit of " + std::to_string(limit) + " bytes");
    return false;
  }
  if (!complete) {
    ReplyError(res, 400, "the request body could not be read");
    return false;
  }
  return true;
}

// Runs `answer` on the parsed request body; a refused request gets 400, a
// failure of the search itself 500. Either way the service goes on.
template <class Answer>
httplib::Server::HandlerWithContentReader JsonHandler(SearchService& service, Answer answer) {
  return [&service, answer](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& read) {
    std::string body;
    if (!ReadBody(req, res, read, service.limits().max_body_bytes, body)) return;
    try {
      Reply(res, 200, answer(service.ParseBody(body)));
    } catch (const RequestError& e) {
      ReplyError(res, 400, e.what());
    } catch (const Pelk::BaseException& e) {
      ReplyError(res, 500, std::string("the search failed: ") + e.what());
    } catch (const std::exception& e) {
      ReplyError(res, 500, std::string("the search failed: ") + e.what());
    }
  };
}

void AddRoutes(httplib::Server& server, SearchService& service) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(SearchPage().data(), SearchPage().size(), "text/html; charset=utf-8");
  });
  server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, 200, Json{{"status", "ok"}});
  });
  server.Get("/info", [&service](const httplib::Request&, httplib::Response& res) {
    Reply(res, 200, service.Info());
  });
  server.Post("/search", JsonHandler(service, [&service](const Json& r) { return service.Search(r); }));
  server.Post("/match", JsonHandler(service, [&service](const Json& r) { return service.Match(r); }));

  // Errors the routes above did not answer themselves (unknown path, a
  // body the server would not read) also get a JSON error.
  const uint64_t max_body = service.limits().max_body_bytes;
  server.set_error_handler([max_body](const httplib::Request& req, httplib::Response& res) {
    if (res.has_header("Content-Type")) return;
    if (res.status == 413) {
      ReplyError(res, 400, "the request body is over the limit of " + std::to_string(max_body) +
                               " bytes");
    } else if (res.status == 404) {
      ReplyError(res, 404, "no such resource: " + req.method + " " + req.path +
                               "; the service answers GET /, /health, /info and POST /search, "
                               "/match");
    } else {
      ReplyError(res, res.status, "the request could not be served");
    }
  });
}

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
// starts afterwards, so that only the waiter below receives them.
sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

void RunServe(const ServeOptions& options) {
  if (options.port < 0 || options.port > 65535) throw CliError("--port must be from 0 to 65535");
  const sigset_t stop_signals = BlockStopSignals();
  Project project(options.project_path);
  SearchService service(project, options.limits);

  const unsigned threads =
      options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  RequestPool pool(threads);
  httplib::Server server;
  server.new_task_queue = [&pool] { return new RequestPool::Queue(pool); };
  server.set_payload_max_length(options.limits.max_body_bytes);
  // Answers go out at once instead of waiting for the client's
  // acknowledgement of the headers.
  server.set_tcp_nodelay(true);
  AddRoutes(server, service);

  const int port = options.port == 0 ? server.bind_to_any_port(options.bind)
                                     : (server.bind_to_port(options.bind, options.port) ? options.port : -1);
  if (port < 0)
    throw CliError("cannot listen on " + options.bind + ":" + std::to_string(options.port));

  std::atomic<bool> stopping = false;
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    stopping = true;
    // A thread that has just taken a connection checks that the server
    // still runs before it reads the request: give it a moment.
    pool.WaitUntilStarted(std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
  });
  if (!options.quiet) {
    std::fprintf(stderr, "sorv serve: %llu records, %u threads, listening on http://%s:%d/\n",
                 static_cast<unsigned long long>(project.database().GetRecCount(0)), threads,
                 options.bind.c_str(), port);
    std::fflush(stderr);
  }
  const bool served = server.listen_after_bind();
  // The waiter still waits when listening failed; wake it.
  if (!stopping) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (!served && !stopping) throw CliError("the service stopped: cannot accept connections");
  if (!options.quiet) std::fprintf(stderr, "sorv serve: stopped\n");
}

}  // namespace sorv
