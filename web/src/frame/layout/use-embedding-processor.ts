// Runs the core's background embedding processor while the signed-in layout is shown. Each page
// is its own document, so "goes away" is the page being hidden (left, or put in the back-forward
// cache) as well as unmounting; a page brought back from that cache starts it again. Runs are
// stopped by id, so a page that leaves late cannot stop the run of the page after it.
import { useEffect } from "react";

import { embeddings } from "@/insight/embeddings-bridge";

const stopRun = (id: number) => void embeddings.stopProcessor(id, { keepalive: true }).catch(() => undefined);

export function useEmbeddingProcessor(): void {
  useEffect(() => {
    let run = 0;
    let shown = false;
    const start = () => {
      shown = true;
      embeddings.startProcessor().then(
        (id) => {
          if (shown) run = id;
          else stopRun(id);
        },
        (error: unknown) => console.error("[Layout] Error starting the embedding processor:", error),
      );
    };
    const stop = () => {
      if (!shown) return;
      shown = false;
      if (run > 0) stopRun(run);
      run = 0;
    };
    const onShow = (event: PageTransitionEvent) => {
      if (event.persisted) start();
    };
    start();
    window.addEventListener("pagehide", stop);
    window.addEventListener("pageshow", onShow);
    return () => {
      window.removeEventListener("pagehide", stop);
      window.removeEventListener("pageshow", onShow);
      stop();
    };
  }, []);
}
