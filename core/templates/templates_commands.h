// Bridge bindings of the template store (group "templates"), see templates/templates_store.h:
//   plugin:templates|state             {}                          -> {list, favorites, usageHistory, loading, error}
//   plugin:templates|fetchTemplates    {}                          -> null
//   plugin:templates|fetchFavorites    {}                          -> null
//   plugin:templates|addTemplate       {template}                  -> the new id
//   plugin:templates|updateTemplate    {id, changes}               -> null
//   plugin:templates|deleteTemplate    {id}                        -> null
//   plugin:templates|toggleFavorite    {templateId}                -> null
//   plugin:templates|applyTemplate     {templateId, folderId?}     -> [created folder ids]
//   plugin:templates|duplicateTemplate {id}                        -> the copy's id
//   plugin:templates|exportTemplate    {id}                        -> the file's JSON text
//   plugin:templates|importTemplate    {text}                      -> the new id
//   plugin:templates|generateTemplate  {projectDescription, category, complexity, duration} -> template fields
//   plugin:templates|syncTemplates     {}                          -> null
// Events: "store:templates" (store events).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "templates/templates_store.h"

namespace brindle::templates {

void register_templates_commands(bridge::CommandRegistry& registry, std::function<TemplatesStore&()> store);

}  // namespace brindle::templates
