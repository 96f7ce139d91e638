// `sorv serve` as its own process on 127.0.0.1: its HTTP answers, a load of
// concurrent clients whose every answer is checked against the same search
// run here directly, and a stop by SIGTERM while requests are in flight.
// Every loop sends a fixed number of requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tools/sorv/csv_reader.h"
#include "tools/sorv/search_service.h"

extern char** environ;

namespace sorv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kServerThreads = 4;

// Starts the tool with `args`; what it writes to `fd` (1 or 2) can be read
// from `*output`.
pid_t SpawnSorv(std::vector<std::string> args, int fd, FILE** output) {
#if defined(__SANITIZE_THREAD__)
  // The HTTP library is not built for the race detector; see the file.
  setenv("TSAN_OPTIONS", "suppressions=" SORV_TSAN_SUPPRESSIONS, 0);
#endif
  args.insert(args.begin(), SORV_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, SORV_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (failed) throw std::runtime_error("cannot start " SORV_BINARY);
  *output = fdopen(ends[0], "r");
  return pid;
}

// What `sorv args...` prints on standard output.
std::string SorvOutput(const std::vector<std::string>& args) {
  FILE* out = nullptr;
  const pid_t pid = SpawnSorv(args, 1, &out);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  fclose(out);
  waitpid(pid, nullptr, 0);
  return text;
}

// A `sorv serve` child process; the destructor stops it if a test did not.
class ServeProcess {
 public:
  ServeProcess(const std::string& project, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"serve", project, "--port", "0", "--bind", "127.0.0.1",
                                     "--threads", std::to_string(kServerThreads)};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = SpawnSorv(args, 2, &stderr_);
    // The first line names the port.
    char line[512];
    if (!fgets(line, sizeof line, stderr_)) throw std::runtime_error("sorv serve said nothing");
    first_line_ = line;
    const auto at = first_line_.find("http://127.0.0.1:");
    if (at == std::string::npos) throw std::runtime_error("sorv serve: " + first_line_);
    port_ = std::stoi(first_line_.substr(at + 17));
  }
  ~ServeProcess() {
    if (pid_ > 0) Stop();
    if (stderr_) fclose(stderr_);
  }

  int port() const { return port_; }
  void Signal() { kill(pid_, SIGTERM); }

  // Waits for the process; returns its exit status and the rest of stderr.
  int Wait(std::string* messages = nullptr) {
    char line[512];
    while (fgets(line, sizeof line, stderr_))
      if (messages) *messages += line;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Stop() {
    Signal();
    return Wait();
  }

 private:
  pid_t pid_ = -1;
  FILE* stderr_ = nullptr;
  std::string first_line_;
  int port_ = 0;
};

// A generated project and one request per query of its query file, with
// the answer the service gives for it in this process.
struct Workload {
  std::string project;
  std::vector<std::string> bodies;
  std::vector<std::string> answers;
  std::string batch_body, batch_answer;
};

Workload MakeWorkload() {
  // CTest runs the tests of this file in processes of their own at once.
  const fs::path dir = fs::path(testing::TempDir()) / ("serve_load_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  GenOptions gen;
  gen.records = 5000;
  gen.queries = 400;
  gen.records_path = (dir / "records.csv").string();
  gen.queries_path = (dir / "queries.csv").string();
  gen.quiet = true;
  RunGen(gen);
  BuildOptions build;
  build.csv_path = gen.records_path;
  build.project_path = (dir / "people.sorv").string();
  build.quiet = true;
  RunBuild(build);

  Workload w;
  w.project = build.project_path;
  Project project(w.project);
  SearchService service(project, ServeLimits{});
  CsvReader csv(gen.queries_path, ',');
  std::vector<std::string> fields;
  Json batch = {{"top", 3}, {"queries", Json::array()}};
  // Field queries, free text and a few options, so that each reaches the service.
  while (csv.Next(fields)) {
    const size_t i = w.bodies.size();
    Json request;
    if (i % 3 == 2) {
      std::string text;
      for (size_t c = 1; c < 4; ++c) text += fields[c] + " ";
      request["text"] = text;
    } else {
      for (size_t c = 1; c < fields.size(); ++c) request["fields"][csv.header()[c]] = fields[c];
    }
    if (i % 5 == 4) request["top"] = 3;
    if (i % 7 == 6) request["threshold"] = 0.5;
    try {
      w.answers.push_back(service.Search(request).dump());
    } catch (const RequestError&) {
      continue;  // a damaged query may have lost all its words
    }
    w.bodies.push_back(request.dump());
    if (batch["queries"].size() < 20 && request.contains("fields"))
      batch["queries"].push_back({{"id", i}, {"fields", request["fields"]}});
  }
  w.batch_body = batch.dump();
  w.batch_answer = service.Match(batch).dump();
  return w;
}

class ServeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { workload_ = new Workload(MakeWorkload()); }
  static void TearDownTestSuite() {
    if (workload_) fs::remove_all(fs::path(workload_->project).parent_path());
    delete workload_;
  }
  void SetUp() override { ASSERT_NE(workload_, nullptr) << "the generated project is missing"; }
  static Workload* workload_;
};
Workload* ServeTest::workload_ = nullptr;

TEST_F(ServeTest, AnswersTheApiAndRefusesBadRequestsWithJsonErrors) {
  ServeProcess serve(workload_->project, {"--max-body", "20000"});
  httplib::Client client("127.0.0.1", serve.port());

  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(Json::parse(health->body)["status"], "ok");

  auto info = client.Get("/info");
  ASSERT_TRUE(info);
  EXPECT_EQ(Json::parse(info->body)["records"], 5000);

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(page->body.find("src=\"http"), std::string::npos) << "the page loads nothing from elsewhere";

  auto batch = client.Post("/match", workload_->batch_body, "application/json");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->status, 200);
  EXPECT_TRUE(batch->body == workload_->batch_answer) << batch->body.substr(0, 200);
  // `curl -d` labels the body a form; one of more than 8 KB is still JSON here.
  const std::string padded = workload_->batch_body + std::string(9000, ' ');
  auto form = client.Post("/match", padded, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200) << form->body.substr(0, 200);
  EXPECT_TRUE(form->body == workload_->batch_answer) << form->body.substr(0, 200);

  const struct {
    std::string method, path, body;
    int status;
    const char* error;
    const char* content_type = "application/json";
  } bad[] = {
      {"POST", "/search", "{\"fields\": ", 400, "invalid JSON"},
      {"POST", "/search", R"({"fields": {"town": "x"}})", 400, "does not search a column \"town\""},
      {"POST", "/search", R"({"text": "smith", "top": 1000})", 400, "\"top\" must be between 1 and 100"},
      {"POST", "/search", R"({"text": ")" + std::string(25000, 'a') + "\"}", 400,
       "over the limit of 20000 bytes"},
      {"POST", "/match", R"({"queries": [{"text": "x"}, 7]})", 400, "queries[1]"},
      {"GET", "/records", "", 404, "no such resource: GET /records"},
      {"POST", "/search", "--x--", 400, "must be JSON, not a multipart form",
       "multipart/form-data; boundary=x"},
  };
  for (const auto& c : bad) {
    auto res = c.method == "GET" ? client.Get(c.path.c_str())
                                 : client.Post(c.path.c_str(), c.body, c.content_type);
    ASSERT_TRUE(res) << c.path << " " << c.body.substr(0, 40);
    EXPECT_EQ(res->status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    const Json error = Json::parse(res->body);
    EXPECT_NE(error["error"].get<std::string>().find(c.error), std::string::npos) << res->body;
  }
  // Still serving after the refusals.
  auto after = client.Post("/search", workload_->bodies[0], "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, workload_->answers[0]);
  EXPECT_EQ(serve.Stop(), 0);
}

// The service and `sorv search --json` list the same records with the same
// scores for the same terms.
TEST_F(ServeTest, AnswersAsSorvSearchDoes) {
  ServeProcess serve(workload_->project);
  httplib::Client client("127.0.0.1", serve.port());
  int compared = 0;
  for (size_t i = 0; i < workload_->bodies.size() && compared < 12; ++i) {
    const Json request = Json::parse(workload_->bodies[i]);
    if (request.size() != 1 || !request.contains("fields")) continue;
    std::vector<std::string> args = {"search", workload_->project, "--json"};
    for (const auto& [column, text] : request["fields"].items())
      if (!text.get<std::string>().empty()) args.push_back(column + "=" + text.get<std::string>());
    // Compared as unordered objects: the tool prints keys in another order.
    const nlohmann::json expected = nlohmann::json::parse(SorvOutput(args));
    auto res = client.Post("/search", workload_->bodies[i], "application/json");
    ASSERT_TRUE(res);
    nlohmann::json got = nlohmann::json::parse(res->body)["results"];
    for (auto& hit : got) hit.erase("matches");
    EXPECT_EQ(got, expected) << workload_->bodies[i];
    ++compared;
  }
  EXPECT_EQ(compared, 12);
  EXPECT_EQ(serve.Stop(), 0);
}

// A benchmark figure, not a timed assertion: the rates are printed.
TEST_F(ServeTest, ConcurrentClientsGetTheDirectAnswers) {
  ServeProcess serve(workload_->project);
  constexpr int kClients = 8;
  const size_t total = workload_->bodies.size() * 3;
  std::atomic<size_t> next = 0;
  std::atomic<int> wrong = 0, failed = 0;
  std::vector<std::vector<double>> latencies(kClients);
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", serve.port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (size_t i; (i = next++) < total;) {
        const size_t q = i % workload_->bodies.size();
        const auto sent = Clock::now();
        auto res = client.Post("/search", workload_->bodies[q], "application/json");
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (!res || res->status != 200)
          ++failed;
        else if (res->body != workload_->answers[q])
          ++wrong;
      }
    });
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), total);
  const double p50 = all[all.size() / 2], p99 = all[all.size() * 99 / 100];
  std::printf("sorv serve: %zu requests from %d clients, %u server threads: %.0f requests/s, "
              "p50 %.2f ms, p99 %.2f ms\n",
              total, kClients, kServerThreads, total / seconds, p50, p99);
  RecordProperty("requests_per_second", std::to_string(total / seconds));
  RecordProperty("p50_ms", std::to_string(p50));
  RecordProperty("p99_ms", std::to_string(p99));
  EXPECT_EQ(serve.Stop(), 0);
}

// One HTTP exchange on its own connection, sent in two parts so that the
// test decides when the request is complete.
class SplitRequest {
 public:
  SplitRequest(int port, const std::string& path, const std::string& body) : body_(body) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect");
    head_ = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  }
  ~SplitRequest() { close(fd_); }

  void SendFirstHalf() { Send(head_ + body_.substr(0, body_.size() / 2)); }

  // Sends the rest and returns the whole response (status line to end).
  std::string Finish() {
    Send(body_.substr(body_.size() / 2));
    std::string response;
    char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
    return response;
  }

 private:
  void Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("cannot send");
      sent += n;
    }
  }
  int fd_;
  std::string head_, body_;
};

// More requests in flight than the server has threads: those being read
// and those still waiting for a thread are all answered, then it exits.
TEST_F(ServeTest, SigtermAnswersTheRequestsInFlightAndExits) {
  ServeProcess serve(workload_->project);
  constexpr size_t kRequests = kServerThreads + 3;
  std::vector<std::unique_ptr<SplitRequest>> requests;
  for (size_t i = 0; i < kRequests; ++i) {
    requests.push_back(std::make_unique<SplitRequest>(serve.port(), "/search", workload_->bodies[i]));
    requests.back()->SendFirstHalf();
  }
  // Let the server accept them all before it is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  serve.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (size_t i = 0; i < kRequests; ++i) {
    const std::string response = requests[i]->Finish();
    ASSERT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << "request " << i << ": " << response;
    const size_t body = response.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(response.substr(body + 4), workload_->answers[i]) << "request " << i;
  }
  std::string messages;
  EXPECT_EQ(serve.Wait(&messages), 0);
  EXPECT_NE(messages.find("stopped"), std::string::npos) << messages;
  httplib::Client late("127.0.0.1", serve.port());
  EXPECT_FALSE(late.Get("/health")) << "the stopped server still answers";
}

}  // namespace
}  // namespace sorv
