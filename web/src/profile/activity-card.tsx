// The activity history: the user's newest activities, twenty more at each "load more".
import { useCallback, useEffect, useState } from "react";

import { Button } from "@/ui/button";

import { activityType } from "./activity-types";
import { DeviceLine } from "./device-line";
import { momentText } from "./french-dates";
import { profileClient, type Activity } from "./profile-bridge";
import { SectionCard } from "./section-card";

const step = 20;

export function ActivityCard() {
  const [limit, setLimit] = useState(step);
  const [rows, setRows] = useState<Activity[]>([]);
  const [loading, setLoading] = useState(true);

  const load = useCallback(async (n: number) => {
    setLoading(true);
    try {
      setRows(await profileClient.activityHistory(n));
    } catch {
      setRows([]);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(limit);
  }, [load, limit]);

  return (
    <SectionCard
      id="security-history"
      title="Historique d'activité"
      description="Consultez l'historique de vos activités récentes"
    >
      {loading && rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">Chargement de l'historique...</p>
      ) : rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">Aucune activité enregistrée pour le moment</p>
      ) : (
        <ul className="space-y-2" aria-label="Activités">
          {rows.map((a) => {
            const { label, icon: Icon } = activityType(a.activity_type);
            return (
              <li key={a.id} className={`flex gap-3 border p-3 ${a.is_suspicious ? "border-destructive" : ""}`}>
                <Icon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
                <div className="min-w-0 flex-1 space-y-0.5 text-sm">
                  <p className="flex items-center gap-2 font-medium">
                    {label}
                    {a.is_suspicious ? <span className="bg-destructive px-1.5 text-xs text-destructive-foreground">Suspect</span> : null}
                  </p>
                  {a.description ? <p className="text-muted-foreground">{a.description}</p> : null}
                  {a.ip_address ? <p className="text-xs text-muted-foreground">IP: {a.ip_address}</p> : null}
                  <DeviceLine device={a.device} />
                  <p className="text-xs text-muted-foreground">{momentText(a.created_at)}</p>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {rows.length >= limit ? (
        <Button fit variant="outline" onClick={() => setLimit((n) => n + step)}>
          Charger plus d'activités
        </Button>
      ) : null}
    </SectionCard>
  );
}
