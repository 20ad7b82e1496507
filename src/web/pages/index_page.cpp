// The index page: chooses and records the workspace, lists its sessions through the
// list rules and writes the banner, the filter form, the counts and one section per
// agent. Every dynamic value goes through the escaper.
#include "web/pages/index_page.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/system.hpp"
#include "platform/text.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/pages/list_view.hpp"
#include "web/pages/page_query.hpp"
#include "web/transport/app.hpp"

namespace trovane::web {
namespace {

using settings::Language;

// The page's own texts, Chinese and English.
struct Label {
  // Both views must point at text that outlives the label; the constants below use string
  // literals, which do. Any language other than English falls back to the Chinese text.
  std::string_view zh, en;
  std::string_view in(Language lang) const { return lang == Language::en ? en : zh; }
};

constexpr Label kWorkspace{"工作空间", "Workspace"};
constexpr Label kWorkspacePath{"工作空间路径", "Workspace Path"};
constexpr Label kGo{"前往", "Go"};
constexpr Label kHistory{"历史", "History"};
constexpr Label kAgent{"终端智能体", "Terminal Agent"};
constexpr Label kAgents{"终端智能体", "Terminal Agents"};
constexpr Label kSearch{"搜索", "Search"};
constexpr Label kTitleOrId{"标题或 ID", "Title or ID"};
constexpr Label kPerAgent{"每智能体显示", "Per Agent"};
constexpr Label kSort{"排序", "Sort"};
constexpr Label kApply{"应用", "Apply"};
constexpr Label kEmptyTitle{"当前工作空间没有会话", "No sessions in this workspace"};
constexpr Label kEmptyText{
    "请选择其他工作空间，或确认终端智能体的会话属于这个目录。",
    "Choose another workspace, or confirm the terminal agent sessions belong to this directory."};
constexpr Label kSessions{"会话", "Sessions"};
constexpr Label kLoadMore{"加载更多", "Load More"};
constexpr Label kModified{"修改", "Modified"};
constexpr Label kTurns{"轮次", "Turns"};
constexpr Label kSize{"大小", "Size"};
constexpr Label kSwitch{"切换", "Switch"};
constexpr Label kView{"查看", "View"};
constexpr Label kDelete{"删除", "Delete"};

// The key travels in the URL as the sort value, while the label is only shown. A new option needs
// its key handled in sort_rows_by_key as well.
struct SortOption {
  std::string_view key;
  Label label;
};
// updated_desc is not tested by name in sort_rows_by_key: it lands in the final branch there,
// together with unknown keys. The other four have a branch each.
constexpr SortOption kSortOptions[] = {
    {"updated_desc", {"最新修改", "Newest"}}, {"updated_asc", {"最早修改", "Oldest"}},
    {"title_asc", {"标题 A-Z", "Title A-Z"}}, {"title_desc", {"标题 Z-A", "Title Z-A"}},
    {"size_desc", {"内容大小", "Largest"}},
};

// Written inside a pre element, so the spaces at the line ends count: the five lines must keep one
// width, which the banner test checks.
constexpr std::string_view kBanner =
    "█████ ████   ███  █   █  ███  █   █ █████\n"
    "  █   █   █ █   █ █   █ █   █ ██  █ █    \n"
    "  █   ████  █   █ █   █ █████ █ █ █ ████ \n"
    "  █   █  █  █   █  █ █  █   █ █  ██ █    \n"
    "  █   █   █  ███    █   █   █ █   █ █████";

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The ids are the resolved providers and page is the clamped page size, so the form shows what was
// applied. The search text and the sort key are taken raw from the input.
void write_banner_and_form(std::string& out, const IndexInput& in, const std::vector<std::string>& ids,
                           std::uint64_t page, Language lang, const Registry& registry) {
  const std::string_view code = settings::language_code(lang);
  out += R"(<section class="ascii-banner" aria-label="trovane"><pre>)";
  out += kBanner;
  out += R"(</pre></section><section class="workspace-panel"><div class="workspace-hero"><p class="eyebrow">)";
  out += kWorkspace.in(lang);
  out += "</p><h1>";
  push_escaped(last_path_segment(in.workspace), out);
  out += R"(</h1><p class="workspace-path">)";
  push_escaped(in.workspace, out);
  out +=
      R"(</p></div><form class="filter-panel" method="get" action="/"><div class="filter-row filter-row-main"><div class="field field-wide"><label for="workspace">)";
  out += kWorkspacePath.in(lang);
  out += R"(</label><div class="workspace-combo"><input id="workspace" name="workspace" type="text" value=")";
  push_escaped(in.workspace, out);
  out += R"(" placeholder="/absolute/path"><button class="invert" type="submit">)";
  out += kGo.in(lang);
  out += R"(</button><button type="button" data-modal=")";
  // Escaped as a whole because the URL sits inside an attribute: a plain & between parameters has
  // to become &amp; there.
  push_escaped(std::string("/modal/workspaces?lang=") + std::string(code), out);
  out += R"(">)";
  out += kHistory.in(lang);
  out += R"(</button></div></div><div class="field agent-field"><label for="provider">)";
  out += kAgent.in(lang);
  out += R"(</label><div class="agent-picker" id="provider" role="group" aria-label=")";
  out += kAgent.in(lang);
  out += R"(">)";
  // The boxes share one name, so a browser sends a separate provider value for each ticked box.
  // page_provider_ids accepts such repeats as well as comma lists. With no box ticked nothing is
  // sent, and the next page resolves an empty list.
  for (const auto& provider : registry.providers()) {
    out += R"(<label class="agent-pill"><input type="checkbox" name="provider" value=")";
    push_escaped(provider->id(), out);
    out += '"';
    if (contains(ids, provider->id())) out += " checked";
    out += "><span>";
    push_escaped(provider->short_label(), out);
    out += "</span></label>";
  }
  out += R"(</div></div></div><div class="filter-row filter-row-compact"><div class="field"><label for="q">)";
  out += kSearch.in(lang);
  out += R"(</label><input id="q" name="q" type="search" placeholder=")";
  out += kTitleOrId.in(lang);
  out += R"(" value=")";
  // Put back exactly as typed, outer spaces included; search_needle trims and lowers its own copy
  // for matching.
  if (in.q) push_escaped(*in.q, out);
  out += R"("></div><div class="field field-number"><label for="per_page">)";
  out += kPerAgent.in(lang);
  out += R"(</label><input id="per_page" name="per_page" type="number" min="1" max="200" value=")";
  // The form sends no visible value, so applying a filter starts again at one page of rows,
  // however far Load More had gone.
  out += std::to_string(page);
  out += R"("></div><div class="field"><label for="sort">)";
  out += kSort.in(lang);
  // The text contains a closing parenthesis followed by a quote, which would end a plain raw
  // string early; the ~ delimiter prevents that.
  out += R"~(</label><select id="sort" name="sort" onchange="submitWithLoading(this.form)">)~";
  for (const auto& option : kSortOptions) {
    out += R"(<option value=")";
    out += option.key;
    out += '"';
    // With no sort asked, the default option is marked. An unknown key marks none, and the browser
    // then shows the first option, which is also the order sort_rows_by_key falls back to.
    const bool selected = in.sort ? *in.sort == option.key : option.key == "updated_desc";
    if (selected) out += " selected";
    out += '>';
    out += option.label.in(lang);
    out += "</option>";
  }
  out += R"(</select></div><button class="invert" type="submit">)";
  out += kApply.in(lang);
  // Carries the current language through a submit, since the form builds a fresh query from its
  // own fields.
  out += R"(</button></div><input type="hidden" name="lang" value=")";
  out += code;
  out += R"("></form></section>)";
}

// The number of messages of the row's session, read in full; "-" when it cannot be
// read. The row's own source path is read directly: looking the id up again would list
// the provider's whole store once per row shown, which made the page cost grow with
// rows times sessions.
std::string turn_count(const SessionRow& row, const Registry& registry) {
  const Provider* provider = registry.provider_by_id(row.provider_id);
  if (!provider || !row.source_path) return "-";
  const auto session = provider->read_session(*row.source_path);
  // A session that reads well but has no messages gives "0", so "-" keeps its meaning of not
  // readable.
  return session ? std::to_string(session->messages.size()) : "-";
}

// Reads the row's whole session through turn_count, so it should be called only for rows that are
// really shown.
void write_row(std::string& out, const SessionRow& row, const Registry& registry, Language lang) {
  const std::string_view code = settings::language_code(lang);
  const std::string turns = turn_count(row, registry);
  // Empty when there is no path or no regular file, and then "-" is shown. A file of zero bytes
  // still has a size, so the two cases stay apart.
  const auto size = regular_file_size(row.source_path);
  const std::string dir = row.project_dir.value_or("(no directory)");
  // Ids pass two layers: percent encoding for the URL here, then HTML escaping of the finished
  // attribute below. The id "id 1" becomes id%201, and the & before the next parameter becomes
  // &amp;. Leaving out either layer would let an id change the link or the markup.
  const std::string encoded_id = percent_encode(row.session_id);
  const std::string encoded_path = encoded_session_path(row.provider_id, row.session_id);

  out += R"(<div class="session-row"><span class="session-id">)";
  push_escaped(row.session_id, out);
  out += R"(</span><span class="session-title">)";
  push_escaped(row.title ? std::string_view(*row.title) : "(untitled)", out);
  out += R"(</span><span class="session-workspace">)";
  push_escaped(dir, out);
  out += R"(</span><div class="session-meta"><span>)";
  push_escaped_fmt(out, "{}={}", kModified.in(lang), format_epoch_minutes(row.last_active_at));
  out += "</span><span>";
  push_escaped_fmt(out, "{}={}", kTurns.in(lang), turns);
  out += "</span><span>";
  push_escaped_fmt(out, "{}={}", kSize.in(lang), size ? format_file_size(*size) : "-");
  out += R"(</span></div><div class="row-actions"><button type="button" data-modal=")";
  push_escaped_fmt(out, "/modal/switch?from={}&session_id={}&lang={}", percent_encode(row.provider_id), encoded_id,
                   code);
  out += R"(">)";
  out += kSwitch.in(lang);
  out += R"(</button><a class="button" href=")";
  push_escaped_fmt(out, "/sessions/{}?workspace={}&lang={}", encoded_path, percent_encode(dir), code);
  out += R"(">)";
  out += kView.in(lang);
  out += R"(</a><button type="button" data-modal=")";
  push_escaped_fmt(out, "/modal/delete/{}?lang={}", encoded_path, code);
  out += R"(">)";
  out += kDelete.in(lang);
  out += "</button></div></div>";
}

// The first candidate that still names a directory: the stored selection, then the
// remembered workspaces in their stored order, then the current directory. A folder
// deleted since it was stored must not lock the page on an error for good.
Result<std::filesystem::path> stored_workspace(const settings::TrovaneConfig& config) {
  // The selected workspace may also occur in the remembered list; trying it twice does no harm.
  std::vector<std::string> candidates;
  if (config.selected_workspace) candidates.push_back(*config.selected_workspace);
  for (const auto& entry : config.workspaces) candidates.push_back(entry.path);
  for (const auto& candidate : candidates) {
    // A candidate that fails is passed over and its error dropped. Only the last attempt, on the
    // current directory, can hand an error to the caller.
    if (auto dir = settings::resolve_workspace_dir(candidate)) return dir;
  }
  return settings::resolve_workspace_dir(std::nullopt);
}

std::string error_page(const Error& error, Language lang) {
  return render_layout("trovane - 错误", error_body(error), lang);
}

}  // namespace

// The message goes through shown_message first and is escaped last, so whatever text comes out of
// that step is still escaped as a whole.
std::string error_body(const Error& error, const std::vector<std::string_view>& ids) {
  std::string out = R"(<div class="empty-state"><h2>操作失败</h2><p>)";
  push_escaped(shown_message(error.message(), ids), out);
  out += "</p></div>";
  return out;
}

// Works from the input and the registry, without the settings calls index_page makes, which lets
// the tests drive it directly. The steps depend on their order: list, drop subagents, search,
// sort, count, and only then cut to the visible rows.
std::string render_index_body(const IndexInput& in, const Registry& registry) {
  const Language lang = in.preferences.language;
  // The preference may hold any number, such as 0 from the settings file; from here on only the
  // clamped value is used, so 0 gives pages of one row.
  const std::uint64_t page = page_size(in.preferences.sessions_per_provider);
  const std::uint64_t visible = visible_count(in.visible, page);
  const std::vector<std::string> ids = page_provider_ids(in.providers, registry);

  auto listed = list_grouped_sessions(registry, ListOptions{ids, in.workspace, false});
  // One failed listing replaces the whole body, form included, rather than showing the sections
  // that did load.
  if (!listed) return error_body(listed.error());
  std::vector<ProviderGroup> groups = std::move(*listed);
  // Done before the search and the total, so hidden subagent sessions appear neither in the counts
  // nor among the matches.
  if (!in.preferences.show_opencode_subagents) drop_subagent_sessions(groups, registry);
  if (const auto needle = search_needle(in.q)) search_groups(groups, *needle);
  std::size_t total = 0;
  for (auto& group : groups) {
    // The whole group is sorted, not just its visible part, because the first rows of this order
    // are the ones shown.
    sort_rows_by_key(group.sessions, in.sort);
    // Counts what is left after filtering, shown or not: 25 matching sessions give 25 even when 12
    // rows are written.
    total += group.sessions.size();
  }

  std::string out;
  write_banner_and_form(out, in, ids, page, lang, registry);
  // The filters remove groups they have emptied, so a search without matches ends here too. The
  // form is already written, which lets the user change the filter.
  if (groups.empty()) {
    out += R"(<div class="empty-state"><h2>)";
    out += kEmptyTitle.in(lang);
    out += "</h2><p>";
    out += kEmptyText.in(lang);
    out += "</p></div>";
    return out;
  }
  out += R"(<div class="stats"><span>)";
  push_escaped_fmt(out, "{}={}", kSessions.in(lang), total);
  out += "</span><span>";
  push_escaped_fmt(out, "{}={}", kAgents.in(lang), groups.size());
  out += "</span><span>";
  // This is the current visible count, not the page size: with pages of 12 it reads 24 after one
  // Load More, while the form still holds 12.
  push_escaped_fmt(out, "{}={}", kPerAgent.in(lang), visible);
  out += "</span></div>";

  for (const auto& group : groups) {
    const std::size_t count = group.sessions.size();
    // The two counts may differ in type, so the template argument is given. The result is at most
    // count, which keeps the row loop inside the vector.
    const std::size_t shown = std::min<std::uint64_t>(visible, count);
    out += R"(<details class="provider-section" open><summary><span>)";
    push_escaped(group.provider_name, out);
    out += "</span><span>";
    out += std::to_string(shown) + "/" + std::to_string(count);
    out += R"(</span></summary><div class="session-list">)";
    for (std::size_t i = 0; i < shown; ++i) write_row(out, group.sessions[i], registry, lang);
    out += "</div>";
    if (count > visible) {
      out += R"(<div class="load-more"><a class="button" data-preserve-scroll="true" href=")";
      // The next step adds one page: 12 visible with pages of 12 links to 24, then 36. The value
      // applies to every section, not only the one whose link was used. The resolved ids are
      // passed, so the link names the providers even when the query had none.
      push_escaped(index_url(in.workspace, ids, in.q, in.sort, page, visible + page, lang), out);
      out += R"(">)";
      out += kLoadMore.in(lang);
      out += "</a></div>";
    }
    out += "</details>";
  }
  return out;
}

// Each step returns an error page on failure, so later steps can rely on the earlier ones. The
// preferences come first because they settle the language of what follows.
std::string index_page(std::string_view raw_query, const Registry& registry, Recording recording) {
  const PageQuery query = parse_page_query(raw_query);
  auto preferences = resolve_page_preferences(query, recording);
  // The page language is part of what failed to resolve, so a fixed one is used.
  if (!preferences) return error_page(preferences.error(), Language::zh);
  const Language lang = preferences->language;

  // The remembered list is read for its errors; the candidates come from the file.
  if (auto workspaces = settings::list_workspaces(); !workspaces) return error_page(workspaces.error(), lang);
  auto config = settings::load_config();
  if (!config) return error_page(config.error(), lang);

  // A blank workspace value counts as absent. One that is given but cannot be resolved ends in an
  // error page; the fallback through stored workspaces is only for queries that name none.
  const bool from_query = query.workspace && !text::trim(*query.workspace).empty();
  auto dir = from_query ? settings::resolve_workspace_dir(query.workspace) : stored_workspace(*config);
  if (!dir) return error_page(dir.error(), lang);
  // Only a directory that has been resolved is recorded, so a mistyped path does not become the
  // selection. This precedes the listing, so the choice stays saved even if the listing then
  // fails.
  if (recording == Recording::on) {
    if (auto selected = settings::select_workspace(*dir); !selected) return error_page(selected.error(), lang);
  }

  // The values follow the field order of IndexInput. The search text and the sort key have the
  // same type, so swapping them would still compile.
  IndexInput input{platform::path_text(*dir), query.provider, query.q, query.sort, query.visible, *preferences};
  return render_layout("trovane", render_index_body(input, registry), lang);
}

// A request that does not pass the origin guard still gets its page, but the workspace and
// preferences in its query are not saved.
Response serve_index_page(const Request& request, const ServerContext& context) {
  const Recording recording = passes_origin_guard(request, context) ? Recording::on : Recording::off;
  return html_response(index_page(request.query, context.registry(), recording));
}

}  // namespace trovane::web
