// The AI settings of the profile, read once and again after a key changes.
import { useCallback, useEffect, useState } from "react";

import { profileClient, type AiSettings } from "./profile-bridge";

const defaults: AiSettings = {
  credits: 0,
  keys: { openai: false, google: false, anthropic: false },
  model: "gpt-4-turbo",
  fallback: true,
};

export function useAiSettings(): { settings: AiSettings; loading: boolean; reload: () => Promise<void> } {
  const [settings, setSettings] = useState(defaults);
  const [loading, setLoading] = useState(true);
  const reload = useCallback(async () => {
    try {
      setSettings(await profileClient.aiSettings());
    } catch {
      setSettings(defaults);
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  return { settings, loading, reload };
}
