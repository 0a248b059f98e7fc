// The public landing page: top bar, hero, demo, features, downloads, call to action, footer.
// A signed-in visitor is offered the way to their dashboard instead of the sign-in form; the
// desktop window, whose start page this is, goes on to the dashboard by itself.
import { Sparkles } from "lucide-react";
import { useEffect } from "react";

import { useStoredSession } from "@/accounts/stored-session";
import { fullLoad } from "@/lib/navigation";

import { DemoSection, DownloadsSection, FeaturesSection } from "./landing-sections";

const toDashboard = "Ouvrir le tableau de bord";

function TopBar({ signedIn }: { signedIn: boolean }) {
  return (
    <header className="fixed inset-x-0 top-0 z-50 border-b bg-background/80 backdrop-blur">
      <div className="mx-auto flex h-14 max-w-6xl items-center justify-between px-4">
        <a href="/" className="flex items-center gap-2 font-semibold">
          <Sparkles className="h-5 w-5" aria-hidden="true" />
          <span>Brindle</span>
        </a>
        <nav className="flex items-center gap-2">
          {signedIn ? (
            <a href="/dashboard" className="bg-foreground px-3 py-1.5 text-sm text-background hover:opacity-90">
              {toDashboard}
            </a>
          ) : (
            <>
              <a href="/login" className="px-3 py-1.5 text-sm hover:bg-accent">
                Connexion
              </a>
              <a href="/signup" className="bg-foreground px-3 py-1.5 text-sm text-background hover:opacity-90">
                Commencer
              </a>
            </>
          )}
        </nav>
      </div>
    </header>
  );
}

function Hero({ signedIn }: { signedIn: boolean }) {
  return (
    <section className="mx-auto flex max-w-4xl flex-col items-center px-4 pb-20 pt-32 text-center">
      <span className="mb-6 inline-flex items-center gap-1 border px-3 py-1 text-xs text-muted-foreground">
        <Sparkles className="h-3 w-3" aria-hidden="true" />
        Propulsé par l'IA
      </span>
      <h1 className="text-4xl font-bold tracking-tight sm:text-6xl">
        Votre assistant de
        <br />
        <em className="not-italic text-primary">productivité intelligent</em>
      </h1>
      <p className="mt-6 max-w-2xl text-muted-foreground">
        Brindle combine gestion des tâches par dossiers, prise de notes intelligente avec templates,
        auto-complétion IA et génération automatique de sous-tâches pour transformer vos idées en actions
        concrètes.
      </p>
      <div className="mt-8 flex flex-wrap justify-center gap-3">
        {signedIn ? (
          <a href="/dashboard" className="bg-foreground px-5 py-2.5 text-background hover:opacity-90">
            {toDashboard}
          </a>
        ) : (
          <>
            <a href="/signup" className="bg-foreground px-5 py-2.5 text-background hover:opacity-90">
              Commencer gratuitement
            </a>
            <a href="/login" className="border px-5 py-2.5 hover:bg-accent">
              Se connecter
            </a>
          </>
        )}
      </div>
    </section>
  );
}

function CallToAction() {
  return (
    <section aria-labelledby="cta-title" className="mx-auto max-w-4xl px-4 py-20 text-center">
      <h2 id="cta-title" className="text-3xl font-bold tracking-tight">
        Prêt à booster votre productivité ?
      </h2>
      <p className="mt-3 text-muted-foreground">
        Rejoignez Brindle dès aujourd'hui et transformez votre façon de travailler
      </p>
      <a href="/signup" className="mt-8 inline-block bg-foreground px-6 py-3 text-background hover:opacity-90">
        Commencer maintenant
      </a>
    </section>
  );
}

function Footer() {
  return (
    <footer className="border-t">
      <nav className="mx-auto flex max-w-6xl justify-center gap-6 px-4 py-6 text-sm text-muted-foreground">
        <a href="/terms" className="hover:underline">
          CGU
        </a>
        <a href="/privacy" className="hover:underline">
          Confidentialité
        </a>
      </nav>
    </footer>
  );
}

export function LandingPage() {
  const visitor = useStoredSession();
  const signedIn = visitor.kind === "signed-in";
  const leadOn = signedIn && visitor.desktop;
  useEffect(() => {
    if (leadOn) fullLoad("/dashboard");
  }, [leadOn]);

  return (
    <div className="min-h-screen">
      <TopBar signedIn={signedIn} />
      <main>
        <Hero signedIn={signedIn} />
        <DemoSection />
        <FeaturesSection />
        <DownloadsSection />
        <CallToAction />
      </main>
      <Footer />
    </div>
  );
}
