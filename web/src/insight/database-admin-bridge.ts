// Typed wrappers of the core's database administration commands. The backend decides who may
// call them; a refusal arrives as a BridgeError with the code "forbidden".
import { BridgeError, invoke } from "@/lib/bridge";
import { expectObject, isObject, type Obj } from "@/lib/check";

export interface SlowQuery {
  query: string;
  calls: number;
  total_time: number;
  mean_time: number;
  max_time: number;
  stddev_time: number;
}

export interface TableSize {
  table_name: string;
  total_size: string;
  table_size: string;
  indexes_size: string;
  row_count: number;
}

export interface MissingIndex {
  table_name: string;
  index_suggestion: string;
  scans: number;
  tuples_read: number;
  tuples_fetched: number;
}

export type Report = "slowQueries" | "tableSizes" | "missingIndexes";

export interface DatabaseStats {
  slowQueries: SlowQuery[];
  tableSizes: TableSize[];
  missingIndexes: MissingIndex[];
  /** False when the server does not collect statement statistics; null when unknown. */
  slowQueriesAvailable: boolean | null;
  errors: Record<Report, string | null>;
}

const num = (v: unknown) => (typeof v === "number" ? v : Number(v ?? 0));
const str = (v: unknown) => (typeof v === "string" ? v : String(v ?? ""));
const rows = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObject) : []);

export const databaseAdmin = {
  async load(): Promise<DatabaseStats> {
    const o = expectObject(await invoke("plugin:admin|loadDatabaseStats"), "plugin:admin|loadDatabaseStats");
    const errors = isObject(o.errors) ? o.errors : {};
    const error = (k: Report) => (typeof errors[k] === "string" ? (errors[k] as string) : null);
    return {
      slowQueries: rows(o.slowQueries).map((r) => ({
        query: str(r.query),
        calls: num(r.calls),
        total_time: num(r.total_time),
        mean_time: num(r.mean_time),
        max_time: num(r.max_time),
        stddev_time: num(r.stddev_time),
      })),
      tableSizes: rows(o.tableSizes).map((r) => ({
        table_name: str(r.table_name),
        total_size: str(r.total_size),
        table_size: str(r.table_size),
        indexes_size: str(r.indexes_size),
        row_count: num(r.row_count),
      })),
      missingIndexes: rows(o.missingIndexes).map((r) => ({
        table_name: str(r.table_name),
        index_suggestion: str(r.index_suggestion),
        scans: num(r.scans),
        tuples_read: num(r.tuples_read),
        tuples_fetched: num(r.tuples_fetched),
      })),
      slowQueriesAvailable: typeof o.slowQueriesAvailable === "boolean" ? o.slowQueriesAvailable : null,
      errors: { slowQueries: error("slowQueries"), tableSizes: error("tableSizes"), missingIndexes: error("missingIndexes") },
    };
  },
  async refreshViews(): Promise<void> {
    await invoke("plugin:admin|refreshViews");
  },
  /** The total of rows removed. */
  async cleanup(): Promise<number> {
    const o = expectObject(await invoke("plugin:admin|cleanupSoftDeleted"), "plugin:admin|cleanupSoftDeleted");
    if (typeof o.total !== "number") throw new BridgeError("Erreur lors du nettoyage des données", "bad_reply");
    return o.total;
  },
};
