// Which browser the page runs in, and how to install Brindle there when the browser offers no prompt.
export type BrowserFamily = "arc" | "edge" | "chrome" | "firefox" | "safari" | "other";

export function browserFamily(userAgent: string): BrowserFamily {
  const ua = userAgent.toLowerCase();
  if (ua.includes("arc")) return "arc";
  if (ua.includes("edg/")) return "edge";
  if (ua.includes("chrome")) return "chrome";
  if (ua.includes("firefox")) return "firefox";
  if (ua.includes("safari")) return "safari";
  return "other";
}

/** A title and lines; an empty line is drawn as a small gap. */
export interface Instructions {
  title: string;
  lines: string[];
}

export const FIREFOX_ADDONS_HOST = "addons.mozilla.org";

export function installInstructions(family: BrowserFamily): Instructions {
  switch (family) {
    case "firefox":
      return {
        title: "Installation sur Firefox",
        lines: [
          "Firefox ne supporte pas nativement l'installation de PWA sur desktop",
          "Vous pouvez utiliser l'extension PWAsForFirefox :",
          `1. Installez l'extension depuis ${FIREFOX_ADDONS_HOST}`,
          "2. Installez le programme natif PWAsForFirefox",
          "3. Cliquez sur l'icône de l'extension pour installer Brindle",
          "",
          "Alternative : Ajoutez Brindle à vos favoris pour un accès rapide",
        ],
      };
    case "arc":
      return {
        title: "Installation sur Arc",
        lines: [
          "Arc ne supporte pas l'installation de PWA pour le moment",
          "Alternatives recommandées :",
          "1. Ajoutez Brindle à vos Favorites dans Arc",
          "2. Ou utilisez Chrome/Edge pour installer la PWA",
          "",
          "L'équipe Arc travaille sur le support PWA pour une future version",
        ],
      };
    case "safari":
      return {
        title: "Installation sur Safari (macOS)",
        lines: [
          "1. Ouvrez Brindle dans Safari",
          '2. Cliquez sur le menu "Fichier" → "Ajouter au Dock"',
          "3. Ou ajoutez Brindle à vos favoris",
        ],
      };
    default:
      return {
        title: "Installation",
        lines: [
          "Votre navigateur ne supporte pas encore l'installation PWA",
          "Pour installer Brindle comme application :",
          "1. Ouvrez Brindle dans Chrome ou Edge",
          "2. Cliquez sur l'icône d'installation dans la barre d'adresse",
          "",
          "Vous pouvez continuer à utiliser Brindle directement dans votre navigateur",
        ],
      };
  }
}
