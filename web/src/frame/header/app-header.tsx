// The sticky header of the signed-in pages. Only the brand is drawn until the layout has mounted,
// so the first paint never flashes tools that depend on the web view.
import { Search } from "lucide-react";
import { useEffect, useState } from "react";

import { isMac, useLayoutControls } from "../layout/layout-context";
import { currentPath } from "../layout/navigation-entries";
import { AccountMenu, NewMenu, PagesMenu, ToolsMenu } from "./header-menus";
import { PomodoroWidget } from "@/planning/pomodoro/pomodoro-widget";

import { NotificationCenter } from "@/sharing/notification-center";
import { MobileMenu } from "./mobile-menu";
import { useUserEmail } from "./use-user-email";

/**
 * Control+K on a Mac also opens the semantic search: there Command+K belongs to the command palette,
 * and elsewhere Control+K does (one key, one dialog). Mod+/ opens it everywhere (use-global-keys).
 */
function useSemanticSearchKey(open: () => void): void {
  useEffect(() => {
    if (!isMac()) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.ctrlKey && !event.metaKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        open();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open]);
}

function SearchButton({ title }: { title: string }) {
  const { openSemanticSearch } = useLayoutControls();
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-tour="search"
      onClick={openSemanticSearch}
      className="inline-flex h-9 w-9 items-center justify-center hover:bg-accent"
    >
      <Search className="h-4 w-4" aria-hidden="true" />
    </button>
  );
}

export function AppHeader() {
  const [mounted, setMounted] = useState(false);
  const email = useUserEmail();
  const { openSemanticSearch } = useLayoutControls();
  const path = currentPath();
  useEffect(() => setMounted(true), []);
  useSemanticSearchKey(openSemanticSearch);

  return (
    <header className="sticky top-0 z-40 w-full border-b bg-background/95 backdrop-blur">
      <div className="flex h-14 items-center gap-2 px-4">
        <a href="/dashboard" className="mr-2 text-lg font-bold">
          Brindle
        </a>
        {mounted ? (
          <>
            <div className="hidden flex-1 items-center gap-1 lg:flex" data-testid="header-wide">
              <PagesMenu path={path} />
              <NewMenu />
              <div className="ml-auto flex items-center gap-1">
                <SearchButton title={`Recherche sémantique IA (${isMac() ? "⌘/" : "Ctrl+/"})`} />
                <NotificationCenter />
                <PomodoroWidget />
                <ToolsMenu />
                <AccountMenu email={email} />
              </div>
            </div>
            <div className="ml-auto flex items-center gap-1 lg:hidden" data-testid="header-narrow">
              <SearchButton title="Recherche sémantique IA" />
              <NotificationCenter />
              <PomodoroWidget />
              <MobileMenu path={path} email={email} />
            </div>
          </>
        ) : null}
      </div>
    </header>
  );
}
