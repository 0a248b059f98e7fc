import { useState, type FormEvent } from "react";

import { signUp } from "@/lib/auth-bridge";
import { navigate } from "@/lib/navigation";
import { Button } from "@/ui/button";
import { Card, CardContent, CardHeader, CenteredPage } from "@/ui/card";
import { Field } from "@/ui/field";
import { Notice } from "@/ui/notice";

import { emailRedirectTo } from "../login-history";

function useSignUp() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function register(email: string, password: string) {
    setError(null);
    setBusy(true);
    try {
      const { data, error: failure } = await signUp(email, password, await emailRedirectTo());
      if (failure) setError(failure.message);
      else if (!data.user) setError("Aucun utilisateur créé. Veuillez réessayer.");
      else navigate(`/verify-email?email=${encodeURIComponent(email)}`);
    } catch {
      setError("Une erreur inattendue s'est produite. Veuillez réessayer.");
    } finally {
      setBusy(false);
    }
  }

  return { busy, error, register };
}

export function SignupPage() {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { busy, error, register } = useSignUp();

  function submit(event: FormEvent) {
    event.preventDefault();
    void register(email, password);
  }

  return (
    <CenteredPage>
      <Card>
        <CardHeader title="Créer un compte" description="Commencez à optimiser votre productivité avec Brindle" />
        <CardContent>
          <form className="space-y-4" onSubmit={submit}>
            <Field id="email" label="Email" type="email" placeholder="vous@exemple.fr" required value={email}
              onChange={(e) => setEmail(e.target.value)} disabled={busy} autoComplete="email" />
            <Field id="password" label="Mot de passe" type="password" placeholder="••••••••" required minLength={6}
              value={password} onChange={(e) => setPassword(e.target.value)} disabled={busy}
              autoComplete="new-password" hint="Minimum 6 caractères" />
            {error ? <Notice tone="error">{error}</Notice> : null}
            <Button type="submit" disabled={busy}>
              {busy ? "Création en cours..." : "Créer un compte"}
            </Button>
          </form>
          <p className="text-center text-sm text-muted-foreground">
            Déjà un compte ?{" "}
            <a href="/login" className="text-foreground underline underline-offset-4">
              Se connecter
            </a>
          </p>
        </CardContent>
      </Card>
    </CenteredPage>
  );
}
