// The signed-in layout around every application page: the header, the stores loaded once, the
// page prefetcher, the global keys with the command palette and the shortcuts help. It does not
// check the session: pages that need one gate themselves.
import { useCallback, useMemo, useState, type ReactNode } from "react";

import { SemanticSearchHost } from "@/insight/search/semantic-search-host";
import { TooltipProvider } from "@/ui/tooltip";

import { FocusOverlay } from "@/planning/pomodoro/focus-overlay";
import { usePhaseEndSignals } from "@/planning/pomodoro/use-phase-end-signals";
import { useSystemNotifications } from "@/planning/pomodoro/use-system-notifications";

import { AppHeader } from "../header/app-header";
import { CommandPalette } from "./command-palette";
import { LayoutContext, type LayoutControls } from "./layout-context";
import { ShortcutsHelp } from "./shortcuts-help";
import { PrefixHint, useGlobalKeys } from "./use-global-keys";
import { usePrefetcher } from "./use-prefetcher";
import { useEmbeddingProcessor } from "./use-embedding-processor";
import { useStoreFetch } from "./use-store-fetch";
import { useAutomaticUpdateCheck } from "@/updates/use-automatic-update-check";

/** Opens the semantic search dialog; it is announced on the window so that the dialog can plug in. */
function openSemanticSearch(): void {
  window.dispatchEvent(new CustomEvent("brindle:open-semantic-search"));
}

export function AppLayout({ children }: { children: ReactNode }) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const open = useCallback(openSemanticSearch, []);
  const controls: LayoutControls = useMemo(
    () => ({ paletteOpen, setPaletteOpen, helpOpen, setHelpOpen, openSemanticSearch: open }),
    [paletteOpen, helpOpen, open],
  );

  useEmbeddingProcessor();
  useStoreFetch();
  useAutomaticUpdateCheck();
  useSystemNotifications();
  usePhaseEndSignals();
  usePrefetcher();
  const prefixPending = useGlobalKeys(controls);

  return (
    <LayoutContext.Provider value={controls}>
      <TooltipProvider delayDuration={300}>
        <div className="min-h-screen">
          <FocusOverlay />
          <AppHeader />
          {children}
        </div>
        <CommandPalette />
        <ShortcutsHelp />
        <SemanticSearchHost />
        {prefixPending ? <PrefixHint /> : null}
      </TooltipProvider>
    </LayoutContext.Provider>
  );
}
