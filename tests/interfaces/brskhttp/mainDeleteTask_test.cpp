// The delete task against a real server on loopback: the order file's
// address, the answer logged at the right level, a failure passed on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "interfaces/brskhttp/main.h"
#include "orderweb/WebServer.h"

namespace brsk {
namespace {

// Binary mode keeps the \r\n pairs that the expectations below spell out. A file that cannot be
// opened gives an empty string, so a missing log shows up as a failed search rather than as an
// exception.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DeleteTask : public ::testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("brsk_delete_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    server.RequireAuth(orderweb::TAuth::Basic, "cashier", kPassword);
    // The capture is compared after URL decoding: a request for /orders/a%2Fb.xml arrives here as
    // "a/b.xml" and gets 204. A name outside these two gets 404, which is how the refusal test
    // obtains its failure with card 4711.
    server.Routes().Delete("/orders/(.+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = req.matches[1] == "7001.xml" || req.matches[1] == "a/b.xml" ? 204 : 404;
    });
    server.Start();
    params.FilesURL = server.BaseUrl() + "/orders/";
    params.Username = "cashier";
    params.Password = kPassword;
    params.LogLevel = 1;
  }
  void TearDown() override {
    server.Stop();
    std::filesystem::remove_all(dir);
  }

  // Runs a delete task for the card; the log's text after its opening line.
  std::string Run(const std::string& card, bool expectFailure) {
    const std::string logFile = (dir / "driver.LOG").string();
    {
      // The inner block destroys the log and the task before ReadAll opens the same file, so the
      // text is read once nothing is writing to it any more.
      TLog log(params.LogLevel, true, logFile);
      TTaskList follow;
      rtl::Ref<ITask> task(new TDeleteURLTask(&params, card));
      if (expectFailure) {
        EXPECT_ANY_THROW(task->RunTask(log, follow));
      } else {
        EXPECT_NO_THROW(task->RunTask(log, follow));
      }
      // Deleting is the last step for an order: whether it succeeds or throws, the task must add
      // no further task to the list.
      EXPECT_EQ(follow.Count(), 0);
    }
    std::string text = ReadAll(logFile);
    // Checked here so that every test going through Run also proves that the password stays out of
    // the log, on success and on failure alike.
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    return text;
  }

  static constexpr const char* kPassword = "pw-Delete-91";
  std::filesystem::path dir;
  orderweb::TWebServer server;
  TBriskoParams params;
};

TEST_F(DeleteTask, AnAcceptedDeletionIsLoggedAtLevelOne) {
  std::string log = Run("7001", false);
  EXPECT_NE(log.find("  Try to Delete file: " + params.FilesURL + "7001.xml\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Server answer to Delete file: HTTP/1.1 204 No Content\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nURL file successfully delete\r\n"), std::string::npos) << log;
  // The last request is the one to look at, because with Basic authentication an unauthenticated
  // try that the server challenges can come before it.
  EXPECT_EQ(server.Requests().back().Method, "DELETE");
}

TEST_F(DeleteTask, ARefusedDeletionIsLoggedAtLevelZeroAndRaised) {
  params.LogLevel = 0;  // the refusal's lines are errors: they appear even so
  std::string log = Run("4711", true);
  // The "Try to" line belongs to level 1, so it disappears at level 0 while the refusal's own
  // lines remain.
  EXPECT_EQ(log.find("Try to Delete file"), std::string::npos);
  EXPECT_NE(log.find(" Server answer to Delete file: HTTP/1.1 404 Not Found\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nURL file delete failed\r\n"), std::string::npos) << log;
}

// The DELETE has the same time limits as the GET: a server that never
// answers fails the task instead of holding the host's timer thread.
TEST_F(DeleteTask, ASilentServerIsCutOffByTheTimeLimit) {
  orderweb::TWebServer silent;
  orderweb::TWebServer* raw = &silent;
  // The handler holds the request for up to 30 seconds, far beyond the 800 ms limit set below, so
  // the client has to give up first. Stop() then ends the wait early. The raw pointer stays valid
  // because the server lives in the same scope and is stopped before it ends.
  silent.Routes().Delete("/orders/(.+)", [raw](const httplib::Request&, httplib::Response&) {
    raw->HoldUntilStopped(std::chrono::seconds(30));
  });
  silent.Start();
  params.FilesURL = silent.BaseUrl() + "/orders/";
  params.Username.clear();
  // The variable must be set before the task runs and removed afterwards, because the environment
  // belongs to the whole process and a leftover limit would shorten the requests of later tests.
  setenv("BRSKHTTP_REQUEST_TIMEOUT_MS", "800", 1);
  std::string failure;
  {
    TLog log(0, true, (dir / "driver.LOG").string());
    TTaskList follow;
    try {
      rtl::Ref<ITask> task(new TDeleteURLTask(&params, "7001"));
      task->RunTask(log, follow);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  unsetenv("BRSKHTTP_REQUEST_TIMEOUT_MS");
  silent.Stop();
  EXPECT_NE(failure.find("timed out"), std::string::npos) << failure;
  EXPECT_NE(ReadAll(dir / "driver.LOG").find("URL file delete failed"), std::string::npos);
}

TEST_F(DeleteTask, TheCardTextStaysInsideTheFileName) {
  // The slash must be sent as %2F. Sent bare, the card text would add a path segment and address a
  // different file.
  Run("a/b", false);
  EXPECT_EQ(server.Requests().back().Target, "/orders/a%2Fb.xml");
}

}  // namespace
}  // namespace brsk
