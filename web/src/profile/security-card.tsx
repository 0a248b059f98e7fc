// The security overview: sign-in figures, suspicious activities, recent sign-ins and security
// events, the latest recorded changes, and the standing recommendations.
import { CheckCircle2, ShieldAlert } from "lucide-react";
import { useEffect, useState } from "react";

import { DeviceLine } from "./device-line";
import { momentText } from "./french-dates";
import { profileClient, type SecurityOverview } from "./profile-bridge";
import { SectionCard } from "./section-card";

const recommendations = [
  "Changez votre mot de passe régulièrement (tous les 3 mois)",
  "Activez l'authentification à deux facteurs si disponible",
  "Ne partagez jamais votre mot de passe",
  "Déconnectez-vous après chaque session sur un appareil partagé",
  "Vérifiez régulièrement vos activités récentes",
];

const actions: Record<string, string> = {
  create: "Création",
  update: "Modification",
  delete: "Suppression",
  restore: "Restauration",
  export: "Export",
  share: "Partage",
};

const empty: SecurityOverview = {
  suspicious: [],
  loginCount: 0,
  suspiciousLoginCount: 0,
  lastLogin: null,
  signIns: [],
  securityEvents: [],
  auditTrail: [],
};

export function SecurityCard() {
  const [data, setData] = useState<SecurityOverview | null>(null);

  useEffect(() => {
    let live = true;
    profileClient.securityOverview().then(
      (d) => live && setData(d),
      () => live && setData(empty),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <SectionCard id="security-audit" title="Sécurité et audit" description="Surveillez la sécurité de votre compte">
      {!data ? (
        <p className="text-sm text-muted-foreground">Chargement des informations de sécurité...</p>
      ) : (
        <div className="space-y-4 text-sm">
          <div className="grid grid-cols-2 gap-4">
            <div className="border p-3">
              <p className="text-2xl font-bold" data-testid="login-count">
                {data.loginCount}
              </p>
              <p className="text-muted-foreground">{data.loginCount > 1 ? "Connexions au total" : "Connexion au total"}</p>
            </div>
            <div className="border p-3">
              <p className={`text-2xl font-bold ${data.suspiciousLoginCount > 0 ? "text-destructive" : "text-green-700 dark:text-green-400"}`} data-testid="suspicious-login-count">
                {data.suspiciousLoginCount}
              </p>
              <p className="text-muted-foreground">{data.suspiciousLoginCount > 1 ? "Connexions suspectes" : "Connexion suspecte"}</p>
            </div>
          </div>
          {data.lastLogin ? (
            <div className="border p-3">
              <p className="font-medium">Dernière connexion</p>
              <p>{momentText(data.lastLogin.created_at)}</p>
              <p className="text-muted-foreground">IP: {data.lastLogin.ip_address || "Inconnu"}</p>
              <DeviceLine device={data.lastLogin.device} />
            </div>
          ) : null}
          {data.suspicious.length > 0 ? (
            <div className="space-y-2">
              <p className="font-medium">Activités suspectes détectées</p>
              {data.suspicious.map((a) => {
                const reason = typeof a.metadata?.reason === "string" ? a.metadata.reason : null;
                return (
                  <div key={a.id} className="space-y-0.5 border border-destructive bg-destructive/10 p-3">
                    <p className="flex items-center gap-2 font-medium">
                      <span className="bg-destructive px-1.5 text-xs text-destructive-foreground">Alerte</span>
                      {a.activity_type === "login" ? "Connexion suspecte" : a.activity_type}
                    </p>
                    {a.description ? <p>{a.description}</p> : null}
                    {reason ? <p>Raison: {reason}</p> : null}
                    <p className="text-xs text-muted-foreground">{momentText(a.created_at)}</p>
                    {a.ip_address ? <p className="text-xs">IP: {a.ip_address}</p> : null}
                    {a.user_agent ? <p className="text-xs">Navigateur: {a.user_agent}</p> : null}
                  </div>
                );
              })}
            </div>
          ) : (
            <div className="flex gap-2 border border-green-600 bg-green-600/10 p-3">
              <CheckCircle2 className="h-4 w-4 shrink-0 text-green-600" aria-hidden="true" />
              <div>
                <p className="font-medium">Aucune activité suspecte</p>
                <p className="text-muted-foreground">Votre compte semble sécurisé. Aucune activité inhabituelle détectée.</p>
              </div>
            </div>
          )}
          {data.signIns.length > 0 ? (
            <div className="space-y-2">
              <p className="font-medium">Connexions récentes</p>
              <ul className="space-y-1" aria-label="Connexions récentes">
                {data.signIns.map((s) => (
                  <li key={s.id} className="flex flex-wrap justify-between gap-2 border p-2 text-xs">
                    <span className={s.status === "failed" ? "text-destructive" : ""}>
                      {s.status === "failed" ? "Échec" : "Réussie"}
                      {s.device_name ? ` · ${s.device_name}` : ""}
                      {s.browser ? ` · ${s.browser}` : ""}
                      {s.os ? ` · ${s.os}` : ""}
                    </span>
                    <span className="text-muted-foreground">{momentText(s.created_at)}</span>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
          {data.securityEvents.length > 0 ? (
            <div className="space-y-2">
              <p className="flex items-center gap-2 font-medium">
                <ShieldAlert className="h-4 w-4" aria-hidden="true" />
                Événements de sécurité
              </p>
              <ul className="space-y-1">
                {data.securityEvents.map((e) => (
                  <li key={e.id} className="flex flex-wrap justify-between gap-2 border p-2 text-xs">
                    <span>{e.description ?? e.event_type}</span>
                    <span className="text-muted-foreground">{momentText(e.created_at)}</span>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
          {data.auditTrail.length > 0 ? (
            <div className="space-y-2">
              <p className="font-medium">Modifications récentes</p>
              <ul className="space-y-1">
                {data.auditTrail.map((e) => (
                  <li key={e.id} className="flex flex-wrap justify-between gap-2 border p-2 text-xs">
                    <span>
                      {actions[e.action] ?? e.action} · {e.entity_type === "task" ? "tâche" : e.entity_type}
                      {e.changed_fields && e.changed_fields.length > 0 ? ` (${e.changed_fields.join(", ")})` : ""}
                    </span>
                    <span className="text-muted-foreground">{momentText(e.created_at)}</span>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
          <div className="border p-3">
            <p className="font-medium">Recommandations de sécurité</p>
            <ul className="mt-1 list-disc space-y-0.5 pl-5">
              {recommendations.map((r) => (
                <li key={r}>{r}</li>
              ))}
            </ul>
          </div>
        </div>
      )}
    </SectionCard>
  );
}
