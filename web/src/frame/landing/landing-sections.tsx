// The landing page's middle sections: the demo video, the features in three tabs, the downloads.
import { Download, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";

import { invoke } from "@/lib/bridge";
import { isObject } from "@/lib/check";

export function DemoSection() {
  return (
    <section aria-labelledby="demo-title" className="mx-auto max-w-5xl px-4 py-16 text-center">
      <h2 id="demo-title" className="text-3xl font-bold tracking-tight">
        Une interface pensée pour vous
      </h2>
      <p className="mt-3 text-muted-foreground">
        Découvrez Brindle en action : Dashboard, Notes, Kanban, Calendrier et plus encore.
      </p>
      <video
        className="mt-8 w-full border shadow-lg"
        src="/assets/demo/Brindle.mp4"
        autoPlay
        muted
        loop
        playsInline
        controls
      />
    </section>
  );
}

const tabs = [
  {
    label: "Fonctionnalités Clés",
    cards: [
      ["Génération IA", "Créez des tâches, sous-tâches et suggestions de prompts."],
      ["Auto-complétion", "Suggestions contextuelles en temps réel pour vos notes."],
      ["Organisation", "Dossiers imbriqués et glisser-déposer."],
      ["Templates", "5 templates professionnels pour démarrer rapidement."],
      ["Mode Hors-ligne", "Accès et modification sans connexion internet."],
      ["Profil Complet", "Avatar, thèmes, et export de données."],
    ],
  },
  {
    label: "Avantages",
    cards: [
      ["Rapidité", "Interface ultra-réactive et suggestions IA en moins de 500ms."],
      ["Sécurité Maximale", "Chiffrement AES-256 de vos notes, tâches et clés API. Vos données sont privées."],
      ["Multi-plateforme", "PWA installable et synchronisation automatique."],
      ["IA Intelligente", "Cache intelligent et compression des prompts pour optimiser les coûts."],
    ],
  },
  {
    label: "Cas d'Usage",
    cards: [
      ["Gestion de Projet", "Décomposez un projet en tâches et sous-tâches, puis suivez leur avancement."],
      [
        "Prise de Notes en Réunion",
        'Utilisez le template "Réunion" et laissez l\'IA vous suggérer des actions à entreprendre.',
      ],
      ["Brainstorming", "Capturez rapidement vos idées et organisez-les dans des dossiers."],
      ["Développement Logiciel", 'Utilisez le template "Dev" pour planifier vos sprints et suivre les bugs.'],
    ],
  },
] as const;

export function FeaturesSection() {
  const [active, setActive] = useState(0);
  return (
    <section aria-labelledby="features-title" className="mx-auto max-w-6xl px-4 py-16">
      <div className="text-center">
        <h2 id="features-title" className="text-3xl font-bold tracking-tight">
          Tout ce dont vous avez besoin, au même endroit
        </h2>
        <p className="mt-3 text-muted-foreground">Découvrez comment Brindle peut transformer votre productivité.</p>
      </div>
      <div role="tablist" aria-label="Fonctionnalités" className="mx-auto mt-8 flex w-fit flex-wrap justify-center border">
        {tabs.map((tab, index) => (
          <button
            key={tab.label}
            type="button"
            role="tab"
            id={`features-tab-${index}`}
            aria-selected={active === index}
            aria-controls={`features-panel-${index}`}
            onClick={() => setActive(index)}
            className={`px-4 py-2 text-sm ${active === index ? "bg-foreground text-background" : "hover:bg-accent"}`}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div
        role="tabpanel"
        id={`features-panel-${active}`}
        aria-labelledby={`features-tab-${active}`}
        className="mt-8 grid gap-4 sm:grid-cols-2 lg:grid-cols-3"
      >
        {(tabs[active] ?? tabs[0]).cards.map(([title, text]) => (
          <article key={title} className="border p-5">
            <h3 className="font-semibold">{title}</h3>
            <p className="mt-2 text-sm text-muted-foreground">{text}</p>
          </article>
        ))}
      </div>
    </section>
  );
}

/** A package this server offers, as the application lists it. */
interface OfferedPackage {
  file: string;
  size: number;
}

/** How the page presents each kind of package, by the end of its file name. */
const packageKinds: { suffix: string; platform: string; logo: string; subtitle: string; label: string }[] = [
  {
    suffix: ".deb",
    platform: "Linux",
    logo: "/assets/linux-logo.svg",
    subtitle: "Debian et Ubuntu (64 bits)",
    label: "Télécharger (.deb)",
  },
];

const sizeFormat = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 1 });

function packageSize(bytes: number): string {
  return bytes >= 1048576 ? `${sizeFormat.format(bytes / 1048576)} Mo` : `${sizeFormat.format(Math.max(1, bytes / 1024))} Ko`;
}

function readOffered(value: unknown): OfferedPackage[] {
  if (!Array.isArray(value)) throw new Error("plugin:app|downloads: malformed answer");
  return value.flatMap((entry) =>
    isObject(entry) && typeof entry.file === "string" && typeof entry.size === "number" ? [{ file: entry.file, size: entry.size }] : [],
  );
}

type Offer = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; packages: OfferedPackage[] };

/** The packages of this build that this server holds: a button for each, none for what is missing. */
function useOfferedPackages(): Offer {
  const [offer, setOffer] = useState<Offer>({ kind: "loading" });
  useEffect(() => {
    let live = true;
    invoke<unknown>("plugin:app|downloads")
      .then(readOffered)
      .then(
        (packages) => live && setOffer({ kind: "ready", packages }),
        () => live && setOffer({ kind: "failed" }),
      );
    return () => {
      live = false;
    };
  }, []);
  return offer;
}

export function DownloadsSection() {
  const offer = useOfferedPackages();
  const packages = offer.kind === "ready" ? offer.packages : [];
  const platforms = packageKinds
    .map((kind) => ({ ...kind, packages: packages.filter((p) => p.file.endsWith(kind.suffix)) }))
    .filter((kind) => kind.packages.length > 0);
  return (
    <section aria-labelledby="downloads-title" className="mx-auto max-w-6xl px-4 py-16">
      <div className="text-center">
        <h2 id="downloads-title" className="text-3xl font-bold tracking-tight">
          Télécharger Brindle
        </h2>
        <p className="mt-3 text-muted-foreground">
          Installez Brindle sur votre ordinateur et accédez à vos notes hors ligne, partout.
        </p>
      </div>
      {offer.kind === "failed" ? (
        <p className="mt-8 text-center text-sm text-muted-foreground" data-testid="downloads-status">
          La liste des téléchargements n'a pas pu être chargée.
        </p>
      ) : offer.kind === "ready" && platforms.length === 0 ? (
        <p className="mt-8 text-center text-sm text-muted-foreground" data-testid="downloads-status">
          Aucun paquet d'installation n'est proposé ici pour le moment.
        </p>
      ) : null}
      {platforms.length > 0 ? (
        <>
          <aside className="mx-auto mt-8 max-w-3xl border p-4 text-sm" aria-label="Installation sûre">
            <p className="flex items-center gap-2 font-semibold">
              <ShieldCheck className="h-4 w-4" aria-hidden="true" />
              Vérifiez votre téléchargement :
            </p>
            <p className="mt-2 text-muted-foreground">
              Chaque version de Brindle est signée : vérifiez un téléchargement avec la commande{" "}
              <code className="bg-muted px-1">minisign -Vm &lt;fichier&gt; -P &lt;clé publique de Brindle&gt;</code> avant
              de l'installer. Si votre système indique que le paquet est endommagé ou ne peut pas être vérifié, ne
              contournez pas cet avertissement : supprimez le fichier et téléchargez-le à nouveau depuis cette page. Sous
              Linux, le paquet .deb s'installe avec le gestionnaire de paquets de votre système, et l'application se met
              ensuite à jour d'elle-même avec des versions signées.
            </p>
          </aside>
          <div className="mt-8 flex flex-wrap justify-center gap-4">
            {platforms.map((p) => (
              <article key={p.platform} className="flex w-full max-w-sm flex-col items-center border p-6 text-center">
                <img src={p.logo} alt={`Logo ${p.platform}`} className="h-12 w-12" />
                <h3 className="mt-4 text-lg font-semibold">{p.platform}</h3>
                <p className="text-sm text-muted-foreground">{p.subtitle}</p>
                <div className="mt-4 flex w-full flex-col gap-2">
                  {p.packages.map((pkg) => (
                    <a
                      key={pkg.file}
                      href={`/downloads/${encodeURIComponent(pkg.file)}`}
                      download
                      className="inline-flex items-center justify-center gap-2 border px-4 py-2 text-sm hover:bg-accent"
                    >
                      <Download className="h-4 w-4" aria-hidden="true" />
                      {p.label}{" "}
                      <span className="text-muted-foreground">{packageSize(pkg.size)}</span>
                    </a>
                  ))}
                </div>
              </article>
            ))}
          </div>
        </>
      ) : null}
    </section>
  );
}
