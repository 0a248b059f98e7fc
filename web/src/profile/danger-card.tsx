// Account deletion. The backend removes the account and everything of it in one transaction; a
// refusal leaves the account as it was, and the toast says so.
import { AlertTriangle } from "lucide-react";
import { useState } from "react";

import { messageOf } from "@/lib/bridge";
import { signOut } from "@/lib/auth-bridge";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast, toastOnNextPage } from "@/ui/toaster";

import { profileClient } from "./profile-bridge";
import { SectionCard } from "./section-card";

const phrase = "SUPPRIMER MON COMPTE";

export function DangerCard() {
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      await profileClient.deleteAccount(typed);
      setOpen(false);
      toastOnNextPage("success", "Compte supprimé avec succès");
      // The sign-out takes every page of the application to the sign-in page.
      await signOut();
    } catch (error) {
      setOpen(false);
      toast.error("Erreur lors de la suppression du compte", {
        description: `${messageOf(error)} — Votre compte et vos données n'ont pas été modifiés.`,
      });
    } finally {
      setBusy(false);
      setTyped("");
    }
  };

  return (
    <SectionCard
      id="danger"
      tone="danger"
      title="Zone dangereuse"
      description="La suppression de votre compte est irréversible. Toutes vos données seront perdues."
    >
      <Dialog
        open={open}
        onOpenChange={(o) => {
          setOpen(o);
          if (!o) setTyped("");
        }}
      >
        <button
          type="button"
          className="inline-flex h-9 items-center bg-destructive px-4 text-sm font-medium text-destructive-foreground"
          onClick={() => setOpen(true)}
        >
          Supprimer mon compte
        </button>
        <DialogContent
          title={
            <span className="flex items-center gap-2 text-destructive">
              <AlertTriangle className="h-5 w-5" aria-hidden="true" />
              Supprimer définitivement votre compte
            </span>
          }
        >
          <div className="space-y-3 text-sm">
            <p className="font-semibold text-destructive">Cette action est irréversible !</p>
            <p>La suppression de votre compte entraînera :</p>
            <ul className="list-disc space-y-1 pl-5">
              <li>La suppression de toutes vos tâches</li>
              <li>La suppression de toutes vos notes</li>
              <li>La suppression de votre historique d'activité</li>
              <li>La suppression de vos préférences</li>
              <li>La perte définitive de toutes vos données</li>
            </ul>
            <p>
              Pour confirmer, tapez <span className="border bg-muted px-2 py-0.5 font-mono">{phrase}</span>
            </p>
            <label htmlFor="delete-confirmation" className="block font-medium">
              Confirmation
            </label>
            <input
              id="delete-confirmation"
              value={typed}
              placeholder={phrase}
              onChange={(e) => setTyped(e.target.value)}
              className="flex h-9 w-full border border-input bg-background px-3 py-1 font-mono text-sm"
            />
          </div>
          <DialogFooter>
            <Button fit variant="outline" onClick={() => setOpen(false)}>
              Annuler
            </Button>
            <button
              type="button"
              className="inline-flex h-9 items-center justify-center bg-destructive px-4 text-sm font-medium text-destructive-foreground disabled:opacity-50"
              disabled={typed !== phrase || busy}
              onClick={() => void confirm()}
            >
              {busy ? "Suppression..." : "Supprimer définitivement"}
            </button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </SectionCard>
  );
}
