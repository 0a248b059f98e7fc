// The local AI engine: rule-based answers built from the request's own text (sentences,
// bullet points, leading verbs, dates, priority words), so every AI screen works and can be
// tested without an outside service. Answers are deterministic: the same request always gets
// the same answer. Each function returns the answer body without the accounting fields
// (fromCache, tokensUsed, estimatedCost), which the handler adds. Pure; safe on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace brindle::gateway::ai {

// A request the engine cannot answer (unknown command, missing text); the message is shown.
struct BadInput : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// {result}: text for summarize, expand, rephrase, fix-grammar, translate; for extract-tasks
// an object {tasks: [{title, description?, priority}]}.
nlohmann::json note_command(const std::string& command, const std::string& text, const std::string& title);
// {tasks: [...]} as for extract-tasks.
nlohmann::json extract_tasks(const std::string& text);
// Longest project description generate_template takes (bytes); a longer one is BadInput.
inline constexpr std::size_t kMaxTemplateDescription = 20000;

// {name, description, structure {folders, tasks, notes, checklist}, tags, complexity_estimate,
// duration_estimate}. Time linear in the description's length.
nlohmann::json generate_template(const std::string& description, const std::string& category,
                                 const std::string& complexity, int duration_days);
// {summary, tasks}.
nlohmann::json voice_analysis(const std::string& transcription);
// {prompts: [{title, prompt, category}]}, one per category.
nlohmann::json suggest_prompts(const std::string& title, const std::string& description);
// {subtasks: [{title, description}]}.
nlohmann::json generate_subtasks(const std::string& title, const std::string& description);
// {prioritized_tasks: [{id, suggested_priority, order, explanation}], overall_strategy}.
nlohmann::json prioritize_tasks(const nlohmann::json& tasks);

}  // namespace brindle::gateway::ai
