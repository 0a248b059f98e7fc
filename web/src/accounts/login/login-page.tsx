import { useEffect, useState, type FormEvent } from "react";

import { signInWithPassword } from "@/lib/auth-bridge";
import { fullLoad, navigate, queryParam, safeRedirect, wait } from "@/lib/navigation";
import { Button } from "@/ui/button";
import { Card, CardContent, CardHeader, CenteredPage } from "@/ui/card";
import { Field } from "@/ui/field";
import { Notice } from "@/ui/notice";

import { logLoginAttempt } from "../login-history";
import { useStoredSession } from "../stored-session";

const unexpected = "Une erreur inattendue s'est produite. Veuillez réessayer.";

function useSignIn(target: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function signIn(email: string, password: string) {
    setError(null);
    setBusy(true);
    try {
      const { data, error: failure } = await signInWithPassword(email, password);
      if (failure) {
        void logLoginAttempt({ email, status: "failed", failureReason: failure.message });
        setError(failure.message);
        setBusy(false);
        return;
      }
      if (!data.user) {
        setError("Échec de la connexion. Veuillez réessayer.");
        setBusy(false);
        return;
      }
      void logLoginAttempt({ email: data.user.email ?? email, status: "success", userId: data.user.id });
      await wait(300);
      // The button keeps its busy text until the next page shows.
      navigate(target);
    } catch {
      setError(unexpected);
      setBusy(false);
    }
  }

  return { busy, error, signIn };
}

export function LoginPage() {
  const [target] = useState(() => safeRedirect(queryParam("redirect")));
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { busy, error, signIn } = useSignIn(target);
  // Someone already signed in has nothing to type: they go on to where the sign-in would lead.
  const visitor = useStoredSession();
  const signedIn = visitor.kind === "signed-in";
  useEffect(() => {
    if (signedIn && !busy) fullLoad(target);
  }, [signedIn, busy, target]);

  function submit(event: FormEvent) {
    event.preventDefault();
    void signIn(email, password);
  }

  return (
    <CenteredPage>
      <Card>
        <CardHeader title="Connexion" description="Accédez à votre espace de productivité" />
        <CardContent>
          <form className="space-y-4" onSubmit={submit}>
            <Field id="email" label="Email" type="email" placeholder="vous@exemple.fr" required value={email}
              onChange={(e) => setEmail(e.target.value)} disabled={busy} autoComplete="email" />
            <Field id="password" label="Mot de passe" type="password" placeholder="••••••••" required value={password}
              onChange={(e) => setPassword(e.target.value)} disabled={busy} autoComplete="current-password" />
            {error ? <Notice tone="error">{error}</Notice> : null}
            <Button type="submit" disabled={busy}>
              {busy ? "Connexion en cours..." : "Se connecter"}
            </Button>
          </form>
          <p className="text-center text-sm text-muted-foreground">
            Pas encore de compte ?{" "}
            <a href="/signup" className="text-foreground underline underline-offset-4">
              S'inscrire
            </a>
          </p>
        </CardContent>
      </Card>
    </CenteredPage>
  );
}
