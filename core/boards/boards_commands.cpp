/*
 * Binds the boards store to the bridge's "plugin:boards|…" commands. Each handler reads its
 * arguments, calls the store that the store function yields at call time, and turns the result
 * into JSON: records as they are, absent boards as null, and operations without a result as null.
 * Export is the one handler that shapes its own reply, base64-encoding the file bytes.
 */
#include "boards/boards_commands.h"

#include <sodium.h>

#include <ctime>


namespace brindle::boards {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

namespace {

// Moves the rows into a JSON array, keeping their order.
Json list_of(std::vector<Json> rows) {
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

// The length sodium reports includes a terminating NUL, which is written into out and then cut
// off, so the result is exactly the base64 text.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The machine's own offset when the page gives none.
int system_offset_minutes() {
  // tm_gmtoff is the local offset east of UTC in seconds at this moment, daylight saving included;
  // divided by 60 it gives minutes, so 7200 becomes 120.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Lists the built-in templates with their columns; a column without a WIP limit carries null.
Json templates_json() {
  Json out = Json::array();
  for (const auto& t : board_templates()) {
    Json cols = Json::array();
    for (const auto& c : t.columns)
      cols.push_back({{"title", c.title}, {"color", c.color}, {"wip_limit", c.wip_limit ? Json(*c.wip_limit) : Json(nullptr)},
                      {"is_done_column", c.is_done_column}});
    out.push_back({{"id", t.id}, {"title", t.title}, {"description", t.description}, {"columns", cols}});
  }
  return out;
}

}  // namespace

void register_boards_commands(bridge::CommandRegistry& r, std::function<BoardsStore&()> store) {
  // The store function is called inside each handler, so each call reaches the store it yields at
  // that moment.
  r.add("plugin:boards|state", [store](const CallContext&, const Args&) -> asio::awaitable<Json> { co_return store().state(); });
  r.add("plugin:boards|fetchBoards", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().fetch_boards();
    co_return nullptr;
  });
  r.add("plugin:boards|createBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json board = a.object("board");
    co_return co_await store().create_board(std::move(board));
  });
  r.add("plugin:boards|updateBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_return co_await store().update_board(std::move(id), std::move(changes));
  });
  r.add("plugin:boards|deleteBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await store().delete_board(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:boards|setCurrentBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // A missing or null id becomes empty, which the store takes as no current board.
    std::string id = a.optional_string("id").value_or("");
    co_await store().set_current_board(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:boards|getBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    auto b = store().get_board(a.string("id"));
    // An unknown id answers null, not an error.
    co_return b ? *b : Json(nullptr);
  });
  r.add("plugin:boards|getDefaultBoard", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    auto b = store().get_default_board();
    co_return b ? *b : Json(nullptr);
  });
  r.add("plugin:boards|fetchColumns", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("boardId");
    co_await store().fetch_columns(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:boards|createColumn", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json column = a.object("column");
    co_return co_await store().create_column(std::move(column));
  });
  r.add("plugin:boards|updateColumn", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_return co_await store().update_column(std::move(id), std::move(changes));
  });
  r.add("plugin:boards|deleteColumn", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await store().delete_column(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:boards|getColumnsForBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return list_of(store().get_columns_for_board(a.string("boardId")));
  });
  r.add("plugin:boards|createFromTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("templateId");
    // The title is optional; the store uses the template's own title when it is absent or blank.
    auto title = a.optional_string("title");
    co_return co_await store().create_from_template(std::move(id), std::move(title));
  });
  r.add("plugin:boards|getBoardMetrics", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return store().get_board_metrics(a.string("boardId")).to_json();
  });
  r.add("plugin:boards|moveTask", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string task = a.string("taskId");
    std::string column = a.string("columnId");
    // orderedIds is passed only when present; without it the store puts the task at position 0.
    std::optional<std::vector<std::string>> order;
    if (a.has("orderedIds")) order = a.strings("orderedIds");
    co_await store().move_task(std::move(task), std::move(column), std::move(order));
    co_return nullptr;
  });
  r.add("plugin:boards|syncBoards", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().sync_boards();
    co_return nullptr;
  });
  r.add("plugin:boards|syncColumns", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().sync_columns();
    co_return nullptr;
  });
  // Needs no store, since the templates are built in.
  r.add("plugin:boards|templates", [](const CallContext&, const Args&) -> asio::awaitable<Json> { co_return templates_json(); });
  r.add("plugin:boards|exportBoard", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    const std::string id = a.string("boardId");
    const std::string format = a.string("format");
    // The format is checked here as well, so a bad one is reported against the format argument
    // before the store is reached.
    if (format != "image" && format != "pdf" && format != "json" && format != "csv" && format != "markdown")
      a.fail("format", "must be one of image, pdf, json, csv, markdown");
    // The offset is in minutes east of UTC and defaults to the machine's own; the accepted range
    // is -840 to 840.
    const int offset = a.has("utcOffsetMinutes") ? static_cast<int>(a.integer("utcOffsetMinutes")) : system_offset_minutes();
    if (offset < -14 * 60 || offset > 14 * 60) a.fail("utcOffsetMinutes", "must be within 14 hours of UTC");
    ExportFile file = store().export_board(id, format, offset);
    // The file name and MIME type come from the store's export; the bytes are base64 so they can
    // travel in JSON.
    co_return Json{{"fileName", file.file_name}, {"mimeType", file.mime_type}, {"data", base64(file.bytes)}};
  });
}

}  // namespace brindle::boards
