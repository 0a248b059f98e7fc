// The database administration page: the backend's reports (slow queries, table sizes, suggested
// indexes), a refresh of its materialised views and a clean-up of old soft-deleted rows. The
// backend decides who may use them; a refusal is shown as an error, never as an empty report.
import { Database, RefreshCw, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";

import { BridgeError } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Notice } from "@/ui/notice";
import { toast } from "@/ui/toaster";

import { databaseAdmin, type DatabaseStats } from "../database-admin-bridge";
import { ClientStatsTab, MissingIndexesTab, SlowQueriesTab, TableSizesTab } from "./report-tabs";

type Tab = "slow" | "sizes" | "indexes" | "client";

const LOAD_FAILED = "Erreur lors du chargement des données de performance";
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
const isRefusal = (error: unknown) => error instanceof BridgeError && error.code === "forbidden";

function TabButton({ id, current, onSelect, children }: { id: Tab; current: Tab; onSelect: (t: Tab) => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={id === current}
      className={`inline-flex items-center gap-2 px-3 py-1.5 text-sm ${id === current ? "bg-background font-medium shadow-sm" : "text-muted-foreground"}`}
      onClick={() => onSelect(id)}
    >
      {children}
    </button>
  );
}

export function DatabasePage() {
  const [stats, setStats] = useState<DatabaseStats | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [cleaning, setCleaning] = useState(false);
  const [tab, setTab] = useState<Tab>("slow");

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const answer = await databaseAdmin.load();
      setStats(answer);
      setRefusal(null);
      if (answer.errors.slowQueries || answer.errors.tableSizes || answer.errors.missingIndexes) toast.error(LOAD_FAILED);
    } catch (error) {
      setStats(null);
      if (isRefusal(error)) setRefusal(messageOf(error, LOAD_FAILED));
      toast.error(isRefusal(error) ? messageOf(error, LOAD_FAILED) : LOAD_FAILED);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const refreshViews = async () => {
    setRefreshing(true);
    try {
      await databaseAdmin.refreshViews();
      toast.success("Vues matérialisées rafraîchies avec succès");
      await load();
    } catch (error) {
      toast.error(messageOf(error, "Erreur lors du rafraîchissement des vues"));
    } finally {
      setRefreshing(false);
    }
  };

  const cleanup = async () => {
    if (
      !window.confirm(
        "Supprimer définitivement les enregistrements supprimés depuis plus de 30 jours ? Cette action est irréversible.",
      )
    )
      return;
    setCleaning(true);
    try {
      const total = await databaseAdmin.cleanup();
      toast.success(`${total} enregistrements supprimés avec succès`);
      await load();
    } catch (error) {
      toast.error(messageOf(error, "Erreur lors du nettoyage des données"));
    } finally {
      setCleaning(false);
    }
  };

  const slowCount = stats?.slowQueries.length ?? 0;
  const missingCount = stats?.missingIndexes.length ?? 0;
  return (
    <div className="mx-auto max-w-6xl space-y-6 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-1">
          <h1 className="flex items-center gap-2 text-3xl font-bold">
            <Database className="h-7 w-7" aria-hidden="true" />
            Performance Base de Données
          </h1>
          <p className="text-muted-foreground">Monitoring et optimisation des requêtes</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button fit variant="outline" disabled={cleaning} onClick={() => void cleanup()}>
            <Trash2 className="h-4 w-4" aria-hidden="true" />
            {cleaning ? "Nettoyage..." : "Nettoyer"}
          </Button>
          <Button fit variant="outline" disabled={refreshing} onClick={() => void refreshViews()}>
            <RefreshCw className={`h-4 w-4 ${refreshing ? "animate-spin" : ""}`} aria-hidden="true" />
            {refreshing ? "Rafraîchissement..." : "Rafraîchir Vues"}
          </Button>
          <Button fit disabled={loading} onClick={() => void load()}>
            {loading ? "Chargement..." : "Recharger"}
          </Button>
        </div>
      </div>

      {refusal ? <Notice tone="error">{refusal}</Notice> : null}

      <div role="tablist" className="inline-flex gap-1 bg-muted p-1">
        <TabButton id="slow" current={tab} onSelect={setTab}>
          Requêtes Lentes
          {slowCount > 0 ? <span className="bg-red-600 px-1.5 text-xs text-white">{slowCount}</span> : null}
        </TabButton>
        <TabButton id="sizes" current={tab} onSelect={setTab}>
          Tailles Tables
        </TabButton>
        <TabButton id="indexes" current={tab} onSelect={setTab}>
          Index Manquants
          {missingCount > 0 ? <span className="bg-yellow-400 px-1.5 text-xs text-black">{missingCount}</span> : null}
        </TabButton>
        <TabButton id="client" current={tab} onSelect={setTab}>
          Stats Client
        </TabButton>
      </div>

      {stats ? (
        <div role="tabpanel">
          {tab === "slow" ? <SlowQueriesTab stats={stats} /> : null}
          {tab === "sizes" ? <TableSizesTab stats={stats} /> : null}
          {tab === "indexes" ? <MissingIndexesTab stats={stats} /> : null}
          {tab === "client" ? <ClientStatsTab /> : null}
        </div>
      ) : tab === "client" ? (
        <ClientStatsTab />
      ) : null}
    </div>
  );
}
