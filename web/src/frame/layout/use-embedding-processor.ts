// Runs the core's background embedding processor while the signed-in layout is shown. Each page
// is its own document, so "goes away" is the page being hidden for good as well as unmounting;
// stopping by run id means a page that leaves late cannot stop the run of the page after it.
import { useEffect } from "react";

import { embeddings } from "@/insight/embeddings-client";

export function useEmbeddingProcessor(): void {
  useEffect(() => {
    let run = 0;
    let stopped = false;
    const stop = () => {
      if (stopped) return;
      stopped = true;
      if (run > 0) void embeddings.stopProcessor(run, { keepalive: true }).catch(() => undefined);
    };
    embeddings.startProcessor().then(
      (id) => {
        run = id;
        if (stopped) {
          stopped = false;
          stop();
        }
      },
      (error: unknown) => console.error("[Layout] Error starting the embedding processor:", error),
    );
    window.addEventListener("pagehide", stop);
    return () => {
      window.removeEventListener("pagehide", stop);
      stop();
    };
  }, []);
}
