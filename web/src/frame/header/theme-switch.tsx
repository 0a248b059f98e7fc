// One press flips between light and dark ("system" counts as not dark, so it becomes dark).
import { Moon, Sun } from "lucide-react";
import { useEffect, useState } from "react";

import { useTheme } from "../theme-provider";

export function ThemeSwitch() {
  const { theme, resolvedTheme, setTheme } = useTheme();
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  return (
    <button
      type="button"
      aria-label="Toggle theme"
      disabled={!mounted}
      onClick={() => setTheme(theme === "dark" ? "light" : "dark")}
      className="inline-flex h-8 w-8 items-center justify-center border hover:bg-accent disabled:opacity-50"
    >
      {resolvedTheme === "dark" ? <Moon className="h-4 w-4" aria-hidden="true" /> : <Sun className="h-4 w-4" aria-hidden="true" />}
    </button>
  );
}
