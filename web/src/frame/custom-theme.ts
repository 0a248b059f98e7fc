// The user's active custom theme, applied on every page: each colour of its configuration is set
// on the root element as the style variable of its key ("mutedForeground" -> "--muted-foreground"),
// over the light or dark palette. The themes live in the core, so the active one is there from
// the first paint after a restart, and a change made on the profile page reaches every page open.
import { useEffect } from "react";

import { themeKeys, themesMirror, type ThemeConfig, type UserTheme } from "@/profile/use-theme-store";

/** "--" followed by the key with a hyphen before each capital, all lower case. */
export function styleVariable(key: string): string {
  return `--${key.replace(/[A-Z]/g, (c) => `-${c}`).toLowerCase()}`;
}

const colour = /^#[0-9a-fA-F]{6}$/;

export function applyThemeColours(config: ThemeConfig | null): void {
  const root = document.documentElement;
  for (const key of themeKeys) {
    const value = config?.[key];
    if (typeof value === "string" && colour.test(value)) root.style.setProperty(styleVariable(key), value);
    else root.style.removeProperty(styleVariable(key));
  }
}

function activeConfig(list: UserTheme[]): ThemeConfig | null {
  return list.find((t) => t.is_active)?.theme_config ?? null;
}

export function useCustomTheme(): void {
  useEffect(() => {
    let applied: ThemeConfig | null | undefined;
    const update = () => {
      const config = activeConfig(themesMirror.getState().list);
      if (config === applied) return;
      applied = config;
      applyThemeColours(config);
    };
    update();
    const stop = themesMirror.subscribe(update);
    return () => {
      stop();
    };
  }, []);
}
