// The frame shared by the legal pages: a sticky bar back to Brindle with links to the three
// texts, then the text in a reading column under its title and revision date.
import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";

export function LegalFrame({ title, revised, children }: { title: string; revised: string; children: ReactNode }) {
  return (
    <div className="min-h-screen">
      <header className="sticky top-0 z-40 border-b bg-background/90 backdrop-blur">
        <div className="mx-auto flex h-14 max-w-4xl items-center justify-between px-4">
          <a href="/" className="inline-flex items-center gap-2 text-sm hover:underline">
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            Retour à Brindle
          </a>
          <nav className="flex gap-4 text-sm" aria-label="Pages légales">
            <a href="/privacy" className="hover:underline">
              Confidentialité
            </a>
            <a href="/terms" className="hover:underline">
              Conditions
            </a>
            <a href="/cookies" className="hover:underline">
              Cookies
            </a>
          </nav>
        </div>
      </header>
      <main className="legal mx-auto max-w-3xl px-4 py-12">
        <h1 className="text-3xl font-bold tracking-tight">{title}</h1>
        <p className="mt-2 text-sm text-muted-foreground">Dernière mise à jour : {revised}</p>
        <div className="mt-8 space-y-8 leading-relaxed [&_h2]:mb-3 [&_h2]:text-xl [&_h2]:font-semibold [&_h3]:mb-2 [&_h3]:mt-4 [&_h3]:font-semibold [&_li]:ml-6 [&_li]:list-disc [&_p]:mb-3 [&_table]:w-full [&_table]:border-collapse [&_td]:border [&_td]:p-2 [&_th]:border [&_th]:p-2 [&_th]:text-left [&_a]:underline">
          {children}
        </div>
      </main>
    </div>
  );
}

export function Section({ n, title, children }: { n: number; title: string; children: ReactNode }) {
  return (
    <section>
      <h2>
        {n}. {title}
      </h2>
      {children}
    </section>
  );
}

export const LEGAL_REVISED = "17 décembre 2026";
export const PRIVACY_CONTACT = "privacy@brindle.app";
export const SUPPORT_CONTACT = "support@brindle.app";
export const LEGAL_CONTACT = "legal@brindle.app";
