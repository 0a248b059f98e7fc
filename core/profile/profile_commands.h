// Bridge bindings of the profile page (ProfileService) and of the themes store:
//   plugin:profile|overview              {} -> {user: {id, email, email_confirmed_at, created_at}, taskCount, noteCount}
//   plugin:profile|loadPreferences       {} -> {preferences, failed}
//   plugin:profile|savePreferences       {preferences} -> the stored preferences
//   plugin:profile|changePassword        {currentPassword, newPassword} -> null
//   plugin:profile|securityOverview      {} -> see ProfileService::security_overview
//   plugin:profile|activityHistory       {limit?} -> [activity] (limit 20 when absent)
//   plugin:profile|aiSettings            {} -> {credits, keys: {openai, google, anthropic: bool}, model, fallback}
//   plugin:profile|setApiKey             {provider, key} -> null   (the key is never answered back)
//   plugin:profile|removeApiKey          {provider} -> null
//   plugin:profile|saveModelPreferences  {model, fallback} -> null
//   plugin:profile|exportData            {format: "json" | "csv"} -> [{name, mediaType, text}]
//   plugin:profile|deleteAccount         {confirmation: "SUPPRIMER MON COMPTE"} -> {tasks, notes, objects}
//   plugin:themes|state                  {} -> {list, loading, error}
//   plugin:themes|fetchThemes            {} -> null
//   plugin:themes|createTheme            {name, config} -> theme
//   plugin:themes|updateTheme            {id, name, config} -> theme
//   plugin:themes|activateTheme          {id} -> theme
//   plugin:themes|deleteTheme            {id} -> null
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "profile/profile_service.h"
#include "profile/themes_store.h"

namespace brindle::profile {

// The typed phrase that confirms an account deletion.
inline constexpr const char* kDeletionPhrase = "SUPPRIMER MON COMPTE";

// Removes every record of `user_id` from the device's database (and its queued writes), in one
// transaction.
void forget_local_user(store::BrindleDB& db, const std::string& user_id);

// The profile page's service and the themes store over the layout's store context, built together.
struct ProfileParts {
  ProfileParts(store::StoreContext& ctx)
      : profile(ctx.client, ProfileOptions{.forget_local_user = [&db = ctx.db](const std::string& uid) {
                  forget_local_user(db, uid);
                }}),
        themes(ctx) {}
  ProfileService profile;
  ThemesStore themes;
};

void register_profile_commands(bridge::CommandRegistry& registry, std::function<ProfileService&()> profile,
                               std::function<ThemesStore&()> themes);

}  // namespace brindle::profile
