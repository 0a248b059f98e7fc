import { Mail } from "lucide-react";
import { useState } from "react";

import { navigate, queryParam } from "@/lib/navigation";
import { Button } from "@/ui/button";
import { Card, CardContent, CardHeader, CenteredPage } from "@/ui/card";
import { Notice } from "@/ui/notice";
import { Spinner } from "@/ui/spinner";

import { useConfirmationPoll } from "./use-confirmation-poll";
import { useResend } from "./use-resend";

function BackToLogin({ variant = "ghost" }: { variant?: "ghost" | "outline" }) {
  return (
    <Button variant={variant} onClick={() => navigate("/login")}>
      Retour à la connexion
    </Button>
  );
}

function MissingEmailCard() {
  return (
    <Card>
      <CardHeader title="Email manquant" description="Aucune adresse email n'a été fournie pour la vérification." />
      <CardContent>
        <BackToLogin variant="outline" />
      </CardContent>
    </Card>
  );
}

/** Set in a build made for the local backend, which sends no mail but keeps it in a page of its own. */
const devMailboxUrl: string = import.meta.env.VITE_BRINDLE_DEV_MAILBOX_URL ?? "";

function DevMailboxNotice({ email }: { email: string }) {
  if (!devMailboxUrl) return null;
  const href = `${devMailboxUrl}?to=${encodeURIComponent(email)}`;
  return (
    <Notice tone="muted" data-testid="dev-mailbox">
      <p className="font-medium text-foreground">Installation locale : aucun email n'est réellement envoyé.</p>
      <p className="mt-1">
        Le lien de confirmation vous attend dans la boîte de réception de développement du backend local, sur cette
        machine :{" "}
        <a className="font-medium text-foreground underline" href={href} target="_blank" rel="noreferrer">
          ouvrir la boîte de réception de développement
        </a>
        .
      </p>
      <p className="mt-1">
        Si le backend écoute sur un autre port, utilisez l'adresse que <code>scripts/run</code> affiche au démarrage.
      </p>
    </Notice>
  );
}

function WaitingCard({ email }: { email: string }) {
  const checking = useConfirmationPoll(email);
  const { sending, sent, error, send } = useResend(email);
  return (
    <Card>
      <CardHeader
        icon={<Mail className="h-10 w-10" aria-hidden="true" />}
        title="Vérifiez votre email"
        description={
          <>
            Nous avons envoyé un lien de vérification à <strong className="text-foreground">{email}</strong>
          </>
        }
      />
      <CardContent>
        <Notice tone="muted">
          <p>Cliquez sur le lien dans l'email pour vérifier votre compte.</p>
          {checking ? (
            <p className="mt-2 flex items-center gap-2">
              <Spinner />
              Vérification en cours...
            </p>
          ) : null}
        </Notice>
        <DevMailboxNotice email={email} />
        <Notice tone="warning">
          Pensez à vérifier votre dossier "Spams" ou "Indésirables" si vous ne trouvez pas l'email.
        </Notice>
        {sent ? <Notice tone="success">Email de vérification renvoyé avec succès</Notice> : null}
        {error ? <Notice tone="error">{error}</Notice> : null}
        <Button variant="outline" onClick={() => void send()} disabled={sending}>
          {sending ? (
            <>
              <Spinner />
              Envoi en cours...
            </>
          ) : (
            "Renvoyer l'email de vérification"
          )}
        </Button>
        <BackToLogin />
        <div className="text-center text-xs text-muted-foreground">
          <p>Vous n'avez pas reçu l'email ?</p>
          <p>Vérifiez votre dossier spam ou cliquez sur "Renvoyer".</p>
        </div>
      </CardContent>
    </Card>
  );
}

export function VerifyEmailPage() {
  const [email] = useState(() => queryParam("email"));
  return <CenteredPage>{email ? <WaitingCard email={email} /> : <MissingEmailCard />}</CenteredPage>;
}
