/*
 * Reads the tables, views and functions of schema public from pg_catalog into an immutable
 * Snapshot and publishes it under mu_, so readers keep whatever snapshot they already hold.
 * snapshot() builds the first one on demand. lookup() and lookup_function() return the current
 * snapshot when it knows the name, and otherwise go through refresh_after(). refresh_after()
 * serialises refreshes on refresh_mu_, spaces them at least 250 ms apart, and lets a waiting
 * caller reuse a snapshot made by whoever refreshed first.
 */
#include "catalog.h"

#include <thread>

namespace brindle::gateway::rest {
namespace {

constexpr auto min_refresh_interval = std::chrono::milliseconds(250);

// Splits Postgres text[] output into its elements: {a,"c d"} gives a and c d. Inside quotes a
// backslash copies the next character, unless that character is the closing brace.
std::vector<std::string> parse_text_array(const std::string& s) {
  // Postgres text[] output: {a,b,"c d"}; names here never hold braces.
  std::vector<std::string> out;
  if (s.size() < 2) return out;
  std::string cur;
  bool quoted = false, any = false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 2 < s.size()) cur += s[++i];
      else if (c == '"') quoted = false;
      else cur += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
      any = true;
    }
  }
  // The last element is kept only if something was seen, so {} gives no elements while {""} gives
  // one empty string.
  if (any || !out.empty()) out.push_back(cur);
  return out;
}

}  // namespace

const Column* Relation::column(const std::string& n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

std::shared_ptr<const Snapshot> Catalog::refresh_after(std::chrono::steady_clock::time_point seen) {
  std::lock_guard serial(refresh_mu_);
  std::chrono::steady_clock::time_point last;
  {
    std::lock_guard lock(mu_);
    // A snapshot newer than the caller's one means another caller refreshed while this one waited
    // on refresh_mu_, so it is reused without querying again.
    if (snap_ && snap_->made_at > seen) return snap_;
    last = last_refresh_;
  }
  // Before the first refresh, last_refresh_ is the clock's epoch, so this returns at once. The
  // sleep holds refresh_mu_, so any caller queued behind it later finds the fresh snapshot at the
  // check above.
  std::this_thread::sleep_until(last + min_refresh_interval);
  refresh();
  std::lock_guard lock(mu_);
  return snap_;
}

void Catalog::refresh() {
  auto snap = std::make_shared<Snapshot>();
  // Stamped before the queries run, so a change made while they run still compares as after this
  // snapshot.
  snap->made_at = std::chrono::steady_clock::now();
  auto lease = pool_.acquire();
  auto rel = lease->exec(R"SQL(
    SELECT c.relname, c.relkind IN ('v','m'), a.attname, format_type(a.atttypid, a.atttypmod),
           coalesce(a.attnum = ANY (i.indkey::int2[]), false)
    FROM pg_class c
    JOIN pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary
    WHERE n.nspname = 'public' AND c.relkind IN ('r','v','m','p','f')
    ORDER BY c.relname, a.attnum)SQL");
  for (int r = 0; r < rel.rows(); ++r) {
    // Rows arrive ordered by relation and attnum, so operator[] creates each relation on its first
    // row and columns append in table order. A column without a primary index gets false through
    // the coalesce.
    auto& R = snap->relations[rel.get(r, 0)];
    R.name = rel.get(r, 0);
    R.is_view = rel.get(r, 1) == "t";
    R.columns.push_back({rel.get(r, 2), rel.get(r, 3)});
    if (rel.get(r, 4) == "t") R.primary_key.push_back(rel.get(r, 2));
  }
  auto fn = lease->exec(R"SQL(
    SELECT p.proname, p.proretset, p.prorettype = 'void'::regtype,
           (t.typtype = 'c' OR p.prorettype = 'record'::regtype),
           p.pronargdefaults, coalesce(p.proargnames, '{}'), coalesce(p.proargmodes::text[], '{}'),
           array(SELECT format_type(x, NULL) FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]))
                 WITH ORDINALITY u(x, o) ORDER BY o)
    FROM pg_proc p
    JOIN pg_namespace n ON n.oid = p.pronamespace
    JOIN pg_type t ON t.oid = p.prorettype
    WHERE n.nspname = 'public' AND p.prokind = 'f')SQL");
  for (int r = 0; r < fn.rows(); ++r) {
    Function f;
    f.name = fn.get(r, 0);
    f.returns_set = fn.get(r, 1) == "t";
    f.returns_void = fn.get(r, 2) == "t";
    f.returns_row = fn.get(r, 3) == "t";
    // pronargdefaults counts the trailing input arguments that have defaults; the loop after the
    // arguments marks that many from the end.
    int defaults = std::stoi(fn.get(r, 4));
    auto names = parse_text_array(fn.get(r, 5));
    auto modes = parse_text_array(fn.get(r, 6));
    auto types = parse_text_array(fn.get(r, 7));
    bool usable = true;
    // When proallargtypes exists the types include output arguments too. Modes are empty when
    // every argument is an input, and those count as "i". Output ('o') and table ('t') arguments
    // are skipped.
    for (std::size_t i = 0; i < types.size(); ++i) {
      std::string mode = i < modes.size() ? modes[i] : "i";
      if (mode != "i" && mode != "b") {
        if (mode == "v") usable = false;  // variadic: not callable with named JSON arguments
        continue;
      }
      std::string name = i < names.size() ? names[i] : "";
      // Arguments are passed by name from JSON, so a function with an unnamed input argument
      // cannot be called and is left out.
      if (name.empty()) usable = false;
      f.args.push_back({name, types[i], false});
    }
    for (int i = 0; i < defaults && i < static_cast<int>(f.args.size()); ++i)
      f.args[f.args.size() - 1 - i].has_default = true;
    // A multimap keeps every overload of one name.
    if (usable) snap->functions.emplace(f.name, std::move(f));
  }
  std::lock_guard lock(mu_);
  snap_ = std::move(snap);
  last_refresh_ = std::chrono::steady_clock::now();
}

std::shared_ptr<const Snapshot> Catalog::snapshot() {
  {
    std::lock_guard lock(mu_);
    if (snap_) return snap_;
  }
  refresh();
  std::lock_guard lock(mu_);
  return snap_;
}

std::shared_ptr<const Snapshot> Catalog::lookup(const std::string& relation, const std::vector<std::string>& columns) {
  auto s = snapshot();
  auto known = [&](const Snapshot& snap) {
    auto it = snap.relations.find(relation);
    if (it == snap.relations.end()) return false;
    for (const auto& c : columns)
      if (!it->second.column(c)) return false;
    return true;
  };
  if (known(*s)) return s;
  // The refreshed snapshot may still lack the relation or a column, so callers check it again.
  return refresh_after(s->made_at);
}

std::shared_ptr<const Snapshot> Catalog::lookup_function(const std::string& name) {
  auto s = snapshot();
  if (s->functions.count(name)) return s;
  return refresh_after(s->made_at);
}

}  // namespace brindle::gateway::rest
