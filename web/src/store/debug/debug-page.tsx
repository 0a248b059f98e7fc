// The debug page: inspect and empty the signed-in user's sync queue, or wipe their main local
// tables when local data has gone wrong. The core does the work; the page asks for the
// confirmations and shows the answers.
import { RefreshCw, Trash2 } from "lucide-react";
import { useState } from "react";

import { fullLoad, wait } from "@/lib/navigation";
import { Button } from "@/ui/button";
import { PanelCard } from "@/ui/card";
import { toast } from "@/ui/toaster";

import { diagnostics, type QueueListing } from "../diagnostics-bridge";
import { QueueEntries } from "./queue-entries";

const destructive = "bg-destructive text-white";

const detail = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function DebugPage() {
  const [listing, setListing] = useState<QueueListing | null>(null);
  const [shownCount, setShownCount] = useState<number | null>(null);
  const [clearing, setClearing] = useState(false);

  const checkQueue = async () => {
    try {
      const found = await diagnostics.checkQueue();
      setListing(found);
      setShownCount(found.count);
      toast.success(`Found ${found.count} items in sync queue`);
    } catch (error) {
      toast.error("Failed to check sync queue", { description: detail(error) });
    }
  };

  const clearQueue = async () => {
    if (!window.confirm("Are you sure you want to clear the sync queue? This will remove all pending sync operations."))
      return;
    setClearing(true);
    try {
      const cleared = await diagnostics.clearQueue();
      setShownCount(0);
      setListing(null);
      toast.success(`Cleared ${cleared} items from sync queue`);
    } catch (error) {
      toast.error("Failed to clear sync queue", { description: detail(error) });
    } finally {
      setClearing(false);
    }
  };

  const clearAll = async () => {
    if (!window.confirm("⚠️ WARNING: This will delete ALL local data (tasks, notes, folders, sync queue). Continue?")) return;
    setClearing(true);
    try {
      // Queued writes have not reached the backend: wiping them loses them for good, so that
      // takes a second, explicit answer; without it they and their records are kept.
      const pending = await diagnostics.pendingWrites();
      const discard =
        pending.entries > 0 &&
        window.confirm(
          `${pending.entries} pending sync operations (${pending.records} local records) have not reached the server yet. ` +
            "OK deletes them too and they will be lost for good; Cancel keeps them and their records.",
        );
      await diagnostics.clearLocalData(discard);
      setShownCount(discard || pending.entries === 0 ? 0 : pending.entries);
      setListing(null);
      toast.success("All local data cleared");
      await wait(1500);
      fullLoad("/dashboard");
    } catch (error) {
      toast.error("Failed to clear data", { description: detail(error) });
      setClearing(false);
    }
  };

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <h1 className="text-3xl font-bold">Debug Tools</h1>
      <PanelCard title="Sync Queue" description="Manage pending sync operations">
        <div className="flex flex-wrap items-center gap-3">
          <Button fit variant="outline" onClick={() => void checkQueue()}>
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
            Check Queue
          </Button>
          {shownCount !== null ? <span data-testid="queue-count">{shownCount} items in queue</span> : null}
        </div>
        {listing ? <QueueEntries listing={listing} /> : null}
        <Button fit className={destructive} disabled={clearing} onClick={() => void clearQueue()}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          Clear Sync Queue
        </Button>
      </PanelCard>
      <PanelCard title="Nuclear Option" description="⚠️ Clear all local data and start fresh">
        <Button fit className={destructive} disabled={clearing} onClick={() => void clearAll()}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          Clear All Local Data
        </Button>
      </PanelCard>
    </div>
  );
}
