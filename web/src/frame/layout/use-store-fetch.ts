// Loads the folder, tasks, notes and tag stores together once the layout appears, after the
// platform's store fetch delay (the desktop gives the session time to settle first), and again at
// each data refresh of the session watcher (a token refresh, a user update). Failures go to the
// console only: each page shows its own store's error.
import { useEffect } from "react";

import { useDataRefresh } from "@/frame/session-provider";
import { getAuthTimeouts } from "@/lib/platform";
import { wait } from "@/lib/navigation";
import { folderOperations } from "@/notes/use-folder-store";
import { noteOperations } from "@/notes/use-note-store";
import { tagOperations } from "@/notes/use-tag-store";
import { taskOperations } from "@/planning/use-task-store";

export function useStoreFetch(): void {
  const refresh = useDataRefresh();
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        if (refresh === 0) {
          const { storeFetchDelayMs } = await getAuthTimeouts();
          await wait(storeFetchDelayMs);
        }
        if (cancelled) return;
        await Promise.all([
          folderOperations.fetchFolders(),
          taskOperations.fetchTasks(),
          noteOperations.fetchNotes(),
          tagOperations.fetchTags(),
        ]);
      } catch (error) {
        console.error("[Layout] Error fetching data:", error);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [refresh]);
}
