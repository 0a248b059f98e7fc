// The password change. The backend checks the current password before it takes the new one.
import { Check, Eye, EyeOff, X } from "lucide-react";
import { useState, type FormEvent } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Field } from "@/ui/field";
import { toast } from "@/ui/toaster";

import { meetsAllCriteria, passwordCriteria } from "./password-criteria";
import { profileClient } from "./profile-bridge";
import { SectionCard } from "./section-card";

export function PasswordCard() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const matches = next === confirm;
  const ready = current !== "" && next !== "" && meetsAllCriteria(next) && matches;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!meetsAllCriteria(next)) {
      toast.error("Le mot de passe ne respecte pas tous les critères de sécurité");
      return;
    }
    if (!matches) {
      toast.error("Les mots de passe ne correspondent pas");
      return;
    }
    setBusy(true);
    try {
      await profileClient.changePassword(current, next);
      toast.success("Mot de passe modifié avec succès");
      setCurrent("");
      setNext("");
      setConfirm("");
    } catch (error) {
      toast.error(messageOf(error) || "Erreur lors du changement de mot de passe");
    } finally {
      setBusy(false);
    }
  };

  return (
    <SectionCard id="security-password" title="Sécurité - Mot de passe">
      <form className="space-y-4" onSubmit={submit}>
        <Field
          id="current-password"
          label="Mot de passe actuel"
          type={visible ? "text" : "password"}
          placeholder="Mot de passe actuel"
          value={current}
          autoComplete="current-password"
          onChange={(e) => setCurrent(e.target.value)}
          trailing={
            <button
              type="button"
              className="inline-flex h-7 w-7 items-center justify-center text-muted-foreground hover:text-foreground"
              onClick={() => setVisible((v) => !v)}
              aria-label={visible ? "Masquer les mots de passe" : "Afficher les mots de passe"}
              aria-pressed={visible}
            >
              {visible ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
            </button>
          }
        />
        <Field
          id="new-password"
          label="Nouveau mot de passe"
          type={visible ? "text" : "password"}
          placeholder="Nouveau mot de passe"
          value={next}
          autoComplete="new-password"
          onChange={(e) => setNext(e.target.value)}
        />
        <Field
          id="confirm-password"
          label="Confirmer le mot de passe"
          type={visible ? "text" : "password"}
          placeholder="Confirmer le mot de passe"
          value={confirm}
          autoComplete="new-password"
          onChange={(e) => setConfirm(e.target.value)}
        />
        {next !== "" ? (
          <ul className="space-y-1 text-sm" aria-label="Critères">
            {passwordCriteria.map((c) => {
              const met = c.met(next);
              return (
                <li key={c.label} className={`flex items-center gap-2 ${met ? "text-green-700 dark:text-green-400" : "text-muted-foreground"}`}>
                  {met ? <Check className="h-4 w-4" aria-hidden="true" /> : <X className="h-4 w-4" aria-hidden="true" />}
                  {c.label}
                </li>
              );
            })}
          </ul>
        ) : null}
        {confirm !== "" ? (
          <p className={`text-sm ${matches ? "text-green-700 dark:text-green-400" : "text-destructive"}`}>
            {matches ? "Les mots de passe correspondent" : "Les mots de passe ne correspondent pas"}
          </p>
        ) : null}
        <Button type="submit" fit disabled={!ready || busy}>
          {busy ? "Modification..." : "Changer le mot de passe"}
        </Button>
      </form>
    </SectionCard>
  );
}
