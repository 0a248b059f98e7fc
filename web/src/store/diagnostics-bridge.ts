// Typed wrappers of the core's diagnostics commands (the signed-in user's sync queue and main
// local tables), with their answers checked at the edge.
import { BridgeError, invoke } from "@/lib/bridge";
import { expectObject, isObject } from "@/lib/check";

export interface QueueEntry {
  id: number;
  entity_type: string;
  entity_id: string;
  operation: string;
  data: unknown;
  timestamp: string;
  retry_count: number;
}

export interface QueueListing {
  count: number;
  byType: Record<string, number>;
  entries: QueueEntry[];
}

export interface PendingWrites {
  entries: number;
  records: number;
}

const count = (value: unknown, what: string): number => {
  if (typeof value !== "number") throw new BridgeError(`Unexpected reply for ${what}`, "bad_reply");
  return value;
};

function entryOf(value: unknown): QueueEntry {
  const o = expectObject(value, "plugin:diagnostics|checkQueue");
  return {
    id: count(o.id, "plugin:diagnostics|checkQueue"),
    entity_type: String(o.entity_type ?? ""),
    entity_id: String(o.entity_id ?? ""),
    operation: String(o.operation ?? ""),
    data: o.data,
    timestamp: String(o.timestamp ?? ""),
    retry_count: count(o.retry_count, "plugin:diagnostics|checkQueue"),
  };
}

export const diagnostics = {
  async checkQueue(): Promise<QueueListing> {
    const o = expectObject(await invoke("plugin:diagnostics|checkQueue"), "plugin:diagnostics|checkQueue");
    const byType: Record<string, number> = {};
    if (isObject(o.byType)) for (const [k, v] of Object.entries(o.byType)) byType[k] = count(v, "byType");
    return {
      count: count(o.count, "plugin:diagnostics|checkQueue"),
      byType,
      entries: Array.isArray(o.entries) ? o.entries.map(entryOf) : [],
    };
  },
  async clearQueue(): Promise<number> {
    const o = expectObject(await invoke("plugin:diagnostics|clearQueue"), "plugin:diagnostics|clearQueue");
    return count(o.count, "plugin:diagnostics|clearQueue");
  },
  async pendingWrites(): Promise<PendingWrites> {
    const o = expectObject(await invoke("plugin:diagnostics|pendingWrites"), "plugin:diagnostics|pendingWrites");
    return { entries: count(o.entries, "pendingWrites"), records: count(o.records, "pendingWrites") };
  },
  async clearLocalData(discardQueued: boolean): Promise<void> {
    expectObject(await invoke("plugin:diagnostics|clearLocalData", { discardQueued }), "plugin:diagnostics|clearLocalData");
  },
};
