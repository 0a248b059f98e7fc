// useThemeStore: the core's store of the user's colour themes, mirrored.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export const themeKeys = [
  "primary",
  "secondary",
  "accent",
  "background",
  "foreground",
  "muted",
  "mutedForeground",
  "border",
  "ring",
] as const;
export type ThemeKey = (typeof themeKeys)[number];
export type ThemeConfig = Record<ThemeKey, string>;

export const startColours: ThemeConfig = {
  primary: "#000000",
  secondary: "#71717a",
  accent: "#18181b",
  background: "#ffffff",
  foreground: "#000000",
  muted: "#f4f4f5",
  mutedForeground: "#71717a",
  border: "#e4e4e7",
  ring: "#18181b",
};

export interface UserTheme {
  id: string;
  user_id: string;
  name: string;
  theme_config: ThemeConfig;
  is_active: boolean;
  created_at: string;
  updated_at: string;
  synced?: boolean;
}

export const themesMirror = createMirror<UserTheme>("themes");

export const themeOperations = {
  fetchThemes: () => invoke<null>("plugin:themes|fetchThemes"),
  createTheme: (name: string, config: ThemeConfig) => invoke<UserTheme>("plugin:themes|createTheme", { name, config }),
  updateTheme: (id: string, name: string, config: ThemeConfig) =>
    invoke<UserTheme>("plugin:themes|updateTheme", { id, name, config }),
  activateTheme: (id: string) => invoke<UserTheme>("plugin:themes|activateTheme", { id }),
  deleteTheme: (id: string) => invoke<null>("plugin:themes|deleteTheme", { id }),
};

export function useThemeStore<S>(select: (state: StoreState<UserTheme>) => S): S {
  return useMirror(themesMirror, select);
}
