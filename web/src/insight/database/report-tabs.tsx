// The three reports of the administration page, each a card with its table or its empty state.
// A report that failed says so as an error rather than drawing the empty (all is well) state.
import type { ReactNode } from "react";

import { PanelCard } from "@/ui/card";
import { Notice } from "@/ui/notice";

import type { DatabaseStats } from "../database-admin-bridge";
import { grouped, seconds, twoDecimals } from "./format";

const badge = "inline-block px-2 py-0.5 text-xs font-medium";
const cell = "border-b px-2 py-1 text-left";

function HeaderRow({ titles }: { titles: string[] }) {
  return (
    <thead>
      <tr>
        {titles.map((h) => (
          <th key={h} className={cell}>
            {h}
          </th>
        ))}
      </tr>
    </thead>
  );
}

function Failed({ error }: { error: string }) {
  return <Notice tone="error">Erreur lors du chargement des données de performance : {error}</Notice>;
}

export function SlowQueriesTab({ stats }: { stats: DatabaseStats }) {
  const { slowQueries, errors, slowQueriesAvailable } = stats;
  let body: ReactNode;
  if (errors.slowQueries) body = <Failed error={errors.slowQueries} />;
  else if (slowQueriesAvailable === false)
    body = (
      <Notice tone="warning">
        pg_stat_statements n'est pas chargé sur ce serveur : les requêtes lentes ne sont pas mesurées.
      </Notice>
    );
  else if (slowQueries.length === 0) body = <p className="text-muted-foreground">Aucune requête lente détectée. Excellent ! 🎉</p>;
  else
    body = (
      <table className="w-full text-sm">
        <HeaderRow titles={["Requête", "Appels", "Temps Moyen", "Temps Max", "Temps Total"]} />
        <tbody>
          {slowQueries.map((q, i) => (
            <tr key={i}>
              <td className={`${cell} max-w-md truncate font-mono text-xs`} title={q.query}>
                {q.query}
              </td>
              <td className={cell}>{q.calls}</td>
              <td className={cell}>
                <span className={`${badge} ${q.mean_time > 100 ? "bg-red-600 text-white" : "bg-muted"}`}>
                  {twoDecimals(q.mean_time)}ms
                </span>
              </td>
              <td className={cell}>{twoDecimals(q.max_time)}ms</td>
              <td className={cell}>{seconds(q.total_time)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  return (
    <PanelCard title="Requêtes Lentes (> 50ms)" description="Requêtes détectées via pg_stat_statements nécessitant une optimisation">
      {body}
    </PanelCard>
  );
}

export function TableSizesTab({ stats }: { stats: DatabaseStats }) {
  const { tableSizes, errors } = stats;
  return (
    <PanelCard title="Tailles des Tables" description="Tailles des tables et de leurs indexes">
      {errors.tableSizes ? (
        <Failed error={errors.tableSizes} />
      ) : (
        <table className="w-full text-sm" data-testid="table-sizes">
          <HeaderRow titles={["Table", "Lignes", "Taille Table", "Taille Index", "Taille Totale"]} />
          <tbody>
            {tableSizes.map((t) => (
              <tr key={t.table_name}>
                <td className={cell}>{t.table_name}</td>
                <td className={cell}>{grouped(t.row_count)}</td>
                <td className={cell}>{t.table_size}</td>
                <td className={cell}>{t.indexes_size}</td>
                <td className={`${cell} font-bold`}>{t.total_size}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </PanelCard>
  );
}

export function MissingIndexesTab({ stats }: { stats: DatabaseStats }) {
  const { missingIndexes, errors } = stats;
  let body: ReactNode;
  if (errors.missingIndexes) body = <Failed error={errors.missingIndexes} />;
  else if (missingIndexes.length === 0)
    body = <p className="text-muted-foreground">Aucun index manquant détecté. Les indexes sont optimisés ! ✅</p>;
  else
    body = missingIndexes.map((m, i) => (
      <div key={i} className="space-y-2 border p-4">
        <div className="flex items-center gap-2">
          <span className="font-medium">{m.table_name}</span>
          <span className={`${badge} bg-yellow-400 text-black`}>{m.scans} scans séquentiels</span>
        </div>
        <pre className="overflow-auto bg-muted p-2 text-xs">
          <code>{m.index_suggestion}</code>
        </pre>
        <p className="text-sm text-muted-foreground">
          {grouped(m.tuples_read)} lignes lues, {grouped(m.tuples_fetched)} lignes récupérées
        </p>
      </div>
    ));
  return (
    <PanelCard title="Suggestions d'Index" description="Tables qui pourraient bénéficier d'indexes supplémentaires">
      {body}
    </PanelCard>
  );
}

export function ClientStatsTab() {
  return (
    <PanelCard title="Statistiques Client" description="Performance des requêtes côté client (depuis le dernier chargement)">
      <p className="text-muted-foreground">Aucune statistique disponible pour le moment</p>
    </PanelCard>
  );
}
