// The entries of the sync queue as the last check found them: per type, each with its retry
// count and the data it will send.
import type { QueueListing } from "../diagnostics-bridge";

export function QueueEntries({ listing }: { listing: QueueListing }) {
  if (listing.entries.length === 0) return null;
  return (
    <div className="space-y-3" data-testid="queue-entries">
      <ul className="flex flex-wrap gap-2 text-sm">
        {Object.entries(listing.byType).map(([type, n]) => (
          <li key={type} className="border px-2 py-0.5">
            {type}: {n}
          </li>
        ))}
      </ul>
      <ul className="space-y-2">
        {listing.entries.map((e) => (
          <li key={e.id} className="border p-2 text-sm" data-testid="queue-entry">
            <div className="flex flex-wrap gap-x-4">
              <span className="font-medium">{e.entity_type}</span>
              <span>{e.operation}</span>
              <span className="font-mono text-xs">{e.entity_id}</span>
              <span>Retries: {e.retry_count}</span>
              <span className="text-muted-foreground">{e.timestamp}</span>
            </div>
            <pre className="mt-1 max-h-40 overflow-auto bg-muted p-2 text-xs">{JSON.stringify(e.data, null, 2)}</pre>
          </li>
        ))}
      </ul>
    </div>
  );
}
