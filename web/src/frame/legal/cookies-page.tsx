// The cookie policy. Its tables name exactly what the application keeps in the browser.
import { LEGAL_REVISED, LegalFrame, PRIVACY_CONTACT, Section } from "./legal-frame";

const essentials: [string, string, string][] = [
  ["theme", "Mémorise le thème clair, sombre ou système choisi", "Jusqu'à sa suppression"],
  ["brindle-cookie-consent", "Indique que vous avez fait un choix sur les cookies", "Jusqu'à sa suppression"],
  ["brindle-cookie-preferences", "Le détail de ce choix (essentiels, analytiques, marketing)", "Jusqu'à sa suppression"],
  ["pwa-install-dismissed", "Date à laquelle vous avez fermé la proposition d'installation", "Jusqu'à sa suppression"],
  ["brindle-carried-toast", "Un message à afficher sur la page suivante (stockage de session)", "Fin de l'onglet"],
];

export function CookiesPage() {
  return (
    <LegalFrame title="Politique des Cookies" revised={LEGAL_REVISED}>
      <Section n={1} title="Qu'est-ce qu'un cookie ?">
        <p>
          Un cookie est un petit fichier qu'un site enregistre dans votre navigateur. Des technologies voisines, comme
          le stockage local du navigateur, permettent aussi de conserver des informations sur votre appareil.
        </p>
      </Section>
      <Section n={2} title="Comment Brindle utilise les cookies">
        <p>
          Brindle ne dépose aucun cookie publicitaire ni de mesure d'audience. L'application conserve dans votre
          navigateur uniquement les quelques valeurs nécessaires à son fonctionnement et à vos préférences, listées
          ci-dessous.
        </p>
      </Section>
      <Section n={3} title="Types de cookies utilisés">
        <h3>Éléments essentiels</h3>
        <table>
          <thead>
            <tr>
              <th>Nom</th>
              <th>Finalité</th>
              <th>Durée</th>
            </tr>
          </thead>
          <tbody>
            {essentials.map(([name, purpose, duration]) => (
              <tr key={name}>
                <td>
                  <code>{name}</code>
                </td>
                <td>{purpose}</td>
                <td>{duration}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <p>
          Votre session de connexion n'est pas un cookie : l'application la garde dans son propre fichier de
          réglages sur votre appareil, lisible par votre seul compte utilisateur.
        </p>
        <h3>Cookies analytiques</h3>
        <p>
          Brindle ne charge aucun outil de mesure d'audience et ne dépose donc aucun cookie analytique. Si cela devait
          changer, ces cookies ne seraient activés qu'avec votre consentement, donné dans la bannière.
        </p>
        <h3>Cookies marketing</h3>
        <p>Aucun cookie marketing n'est utilisé pour le moment.</p>
      </Section>
      <Section n={4} title="Technologies similaires">
        <ul>
          <li>Le stockage local du navigateur, pour les valeurs du tableau ci-dessus.</li>
          <li>
            La base de données locale de l'application, qui garde vos tâches et notes sur votre appareil pour
            travailler hors ligne.
          </li>
          <li>
            Le service worker de la version web, qui garde la page hors ligne pour l'afficher lorsque le serveur est
            injoignable.
          </li>
        </ul>
      </Section>
      <Section n={5} title="Cookies de services tiers">
        <p>
          Les fonctions d'IA sont fournies par un prestataire d'IA et vos données sont hébergées par notre fournisseur
          de base de données. Ces services sont appelés par l'application et ne déposent pas de cookie dans votre
          navigateur.
        </p>
      </Section>
      <Section n={6} title="Gérer vos préférences">
        <p>
          La bannière affichée lors de votre première visite vous permet de tout accepter, tout refuser ou
          personnaliser votre choix. Pour le modifier plus tard, effacez les données du site dans votre navigateur :
          la bannière réapparaîtra. Les réglages de votre navigateur permettent aussi de bloquer ou supprimer cookies
          et stockage local.
        </p>
      </Section>
      <Section n={7} title="Durées de conservation">
        <p>
          Les valeurs du stockage local restent jusqu'à ce que vous les supprimiez ; le stockage de session disparaît à
          la fermeture de l'onglet.
        </p>
      </Section>
      <Section n={8} title="Cookies et vie privée">
        <p>
          Pour en savoir plus sur le traitement de vos données, consultez notre{" "}
          <a href="/privacy">Politique de Confidentialité</a>.
        </p>
      </Section>
      <Section n={9} title="Mises à jour de cette politique">
        <p>
          Nous pouvons modifier cette politique ; la date de dernière mise à jour figure en haut de la page.
        </p>
      </Section>
      <Section n={10} title="Contact">
        <p>
          Pour toute question : <a href={`mailto:${PRIVACY_CONTACT}`}>{PRIVACY_CONTACT}</a>.
        </p>
      </Section>
    </LegalFrame>
  );
}
