// ShareDialog: share one note or task with other users by e-mail, at a chosen level, and list,
// change or revoke its shares, each with who granted it (the owner also sees the shares an admin
// passed on). A revocation the backend refused, or that waits for "Sync", is said so: the dialog
// never shows access as gone while it is not; revoking someone also ends the shares they granted.
import { Loader2, Share2, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { getUser } from "@/lib/auth-bridge";
import { BridgeError } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { PersonLine, useProfile } from "./person";
import { shareOperations, useShareStore, type Permission, type Person, type ResourceType, type Share } from "./use-sharing-store";

export const permissionLevels: { value: Permission; label: string; explanation: string }[] = [
  { value: "read", label: "Lecture", explanation: "Peut voir et commenter" },
  { value: "write", label: "Écriture", explanation: "Peut voir, commenter et modifier" },
  { value: "admin", label: "Admin", explanation: "Contrôle total (peut partager et supprimer)" },
];

const searchMinimum = 3;

export interface ShareDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  resourceType: ResourceType;
  resourceId: string;
  resourceTitle: string;
}

/** "Partagé par vous", or by the granter's name (or e-mail) as people are shown elsewhere. */
function GrantedBy({ granterId, userId }: { granterId: string; userId: string | null }) {
  const granter = useProfile(granterId);
  const name = granterId === userId ? "vous" : granter ? granter.full_name || granter.email : granter === null ? "un autre utilisateur" : null;
  if (name === null) return null;
  return <span data-granted-by={granter?.email ?? granterId} className="block truncate text-xs text-muted-foreground">{`Partagé par ${name}`}</span>;
}

function ShareRow({ share, userId }: { share: Share; userId: string | null }) {
  const person = useProfile(share.shared_with_user_id);
  const [busy, setBusy] = useState(false);
  if (person === undefined) return <li className="py-2 text-sm text-muted-foreground">Chargement...</li>;
  if (person === null) return null;
  const revoke = async () => {
    setBusy(true);
    try {
      const { pending } = await shareOperations.deleteShare(share.id);
      if (pending) toast.error("Révocation en attente", { description: "L'accès sera retiré à la prochaine synchronisation." });
    } catch (error) {
      toast.error("La révocation du partage a échoué", {
        description: error instanceof BridgeError && error.code === "revoke_failed" ? "Le serveur a refusé de retirer ce partage." : "Réessayez plus tard.",
      });
    } finally {
      setBusy(false);
    }
  };
  return (
    <li data-share-row={person.email ?? share.shared_with_user_id} className="flex items-center justify-between gap-2 py-2">
      <span className="min-w-0">
        <PersonLine person={person} />
        <GrantedBy granterId={share.owner_id} userId={userId} />
      </span>
      <span className="flex items-center gap-1">
        <select aria-label={`Niveau d'accès de ${person.email ?? ""}`} value={share.permission} className="h-8 border bg-background px-1 text-xs"
          onChange={(e) => void shareOperations.updateShare(share.id, { permission: e.target.value as Permission }).catch(() => undefined)}>
          {permissionLevels.map((l) => <option key={l.value} value={l.value}>{l.label}</option>)}
        </select>
        <button type="button" aria-label={`Retirer le partage de ${person.email ?? ""}`} disabled={busy} onClick={() => void revoke()} className="p-2 text-red-600 hover:bg-accent">
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}

export function ShareDialog({ open, onOpenChange, resourceType, resourceId, resourceTitle }: ShareDialogProps) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<Person[]>([]);
  const [searching, setSearching] = useState(false);
  const [selected, setSelected] = useState<Person | null>(null);
  const [permission, setPermission] = useState<Permission>("read");
  const [sharing, setSharing] = useState(false);
  const all = useShareStore((s) => s.shares);
  const shares = useMemo(() => all.filter((s) => s.resource_type === resourceType && s.resource_id === resourceId), [all, resourceType, resourceId]);
  const searchRun = useRef(0);
  const [userId, setUserId] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    getUser().then(({ data }) => setUserId(data.user?.id ?? null), () => undefined);
    void shareOperations.fetchShares(resourceType, resourceId).catch(() => undefined);
  }, [open, resourceType, resourceId]);

  const search = (value: string) => {
    setText(value);
    setSelected(null);
    const run = ++searchRun.current;
    if (value.length < searchMinimum) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    shareOperations.searchUsers(value, resourceType, resourceId).then(
      (people) => run === searchRun.current && setResults(people),
      () => run === searchRun.current && setResults([]),
    ).finally(() => run === searchRun.current && setSearching(false));
  };

  const choose = (person: Person) => {
    setSelected(person);
    setText(person.email ?? "");
    setResults([]);
  };

  const share = async () => {
    if (!selected) return;
    setSharing(true);
    try {
      await shareOperations.createShare({ resource_type: resourceType, resource_id: resourceId, shared_with_user_id: selected.id, permission });
      setText("");
      setSelected(null);
      setResults([]);
      setPermission("read");
    } catch {
      // The dialog stays as it was.
    } finally {
      setSharing(false);
    }
  };

  const title = (
    <span className="flex items-center gap-2">
      <Share2 className="h-5 w-5" aria-hidden="true" />
      {`Partager: ${resourceTitle}`}
    </span>
  );
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={title} description={`Partagez ce ${resourceType === "note" ? "note" : "tâche"} avec d'autres utilisateurs`}>
        <div data-share-dialog={resourceId} className="space-y-4">
          <div className="space-y-1">
            <label htmlFor="share-email" className="text-sm font-medium">Email de l'utilisateur</label>
            <div className="relative">
              <input id="share-email" type="email" autoComplete="off" placeholder="Rechercher par email..." value={text}
                onChange={(e) => search(e.target.value)} className="h-9 w-full border border-input bg-background px-3 text-sm" />
              {searching ? <Loader2 className="absolute top-2.5 right-2 h-4 w-4 animate-spin" aria-label="Recherche..." /> : null}
            </div>
            {results.length > 0 ? (
              <ul role="listbox" aria-label="Utilisateurs" className="border">
                {results.map((p) => (
                  <li key={p.id} role="option" aria-selected={false}>
                    <button type="button" onClick={() => choose(p)} className="w-full p-2 text-left hover:bg-accent">
                      <PersonLine person={p} />
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
          <fieldset className="space-y-1">
            <legend className="text-sm font-medium">Niveau d'accès</legend>
            {permissionLevels.map((l) => (
              <label key={l.value} className="flex cursor-pointer items-start gap-2 p-1 text-sm">
                <input type="radio" name="share-permission" value={l.value} checked={permission === l.value} onChange={() => setPermission(l.value)} className="mt-1" />
                <span>
                  <span className="block font-medium">{l.label}</span>
                  <span className="block text-xs text-muted-foreground">{l.explanation}</span>
                </span>
              </label>
            ))}
          </fieldset>
          <Button disabled={!selected || sharing} onClick={() => void share()}>{sharing ? "Partage en cours..." : "Partager"}</Button>
          <section className="space-y-1">
            <h3 className="text-sm font-semibold">{`Partagé avec (${shares.length})`}</h3>
            {shares.length === 0 ? (
              <p className="text-sm text-muted-foreground">Pas encore de partages</p>
            ) : (
              <ul className="divide-y">{shares.map((s) => <ShareRow key={s.id} share={s} userId={userId} />)}</ul>
            )}
          </section>
        </div>
      </DialogContent>
    </Dialog>
  );
}
