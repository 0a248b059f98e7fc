// Web addresses: what may be stored as a task's Git link and handed to the system browser.
#include <gtest/gtest.h>

#include "bridge/error.h"
#include "planning/task.h"
#include "store/web_address.h"

namespace brindle {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
  for (const char* yes : {"https://github.com/owner/repo/issues/12", "http://gitlab.example.org/a/b/-/merge_requests/3",
                          "HTTPS://GitHub.com/o/r/pull/1/files", "https://127.0.0.1:8443/x?y=1#z"}) {
    EXPECT_TRUE(is_web_address(yes)) << yes;
  }
  for (const char* no : {"javascript:alert(1)", "JavaScript://github.com/%0Aalert(1)", "file:///etc/passwd",
                         "data:text/html,<script>alert(1)</script>", "ftp://example.org/x", "mailto:a@b.c",
                         "brindle://localhost/tasks", "github.com/owner/repo/issues/1", "https://", "https://:443/x",
                         " https://github.com/o/r/issues/1", "https://github.com/o/r/issues/1\n", "", "https://exa mple.org"}) {
    EXPECT_FALSE(is_web_address(no)) << no;
  }
}

TEST(WebAddress, ATaskGitLinkIsAWebAddress) {
  using planning::Json;
  const Json task = {{"id", "t1"}, {"title", "T"}};
  auto with_link = [&](Json link) {
    Json t = task;
    t["github_url"] = std::move(link);
    return t;
  };
  // Kept as written: a web address, empty text (no link) or null.
  for (const Json& ok : {Json("https://github.com/o/r/issues/1"), Json(""), Json(nullptr)})
    EXPECT_EQ(planning::Task::from_json(with_link(ok)).to_json(), with_link(ok)) << ok;
  // Refused with the field named, from the page or anywhere else.
  for (const Json& bad : {Json("javascript:alert(1)"), Json("file:///etc/passwd"), Json(42)}) {
    try {
      planning::Task::from_json(with_link(bad));
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Task.github_url must be an http:// or https:// address");
    }
  }
  // A backend row carrying such a link keeps the task and drops the link.
  const Json row = planning::transform_supabase_task(with_link("javascript:alert(document.cookie)"));
  EXPECT_EQ(row["title"], "T");
  EXPECT_FALSE(row.contains("github_url"));
  EXPECT_EQ(planning::transform_supabase_task(with_link("https://gitlab.com/a/b/-/issues/2"))["github_url"],
            "https://gitlab.com/a/b/-/issues/2");
}

}  // namespace
}  // namespace brindle
