// The privacy policy.
import { LEGAL_CONTACT, LEGAL_REVISED, LegalFrame, PRIVACY_CONTACT, Section } from "./legal-frame";

export function PrivacyPage() {
  return (
    <LegalFrame title="Politique de Confidentialité" revised={LEGAL_REVISED}>
      <Section n={1} title="Introduction">
        <p>
          Cette politique explique quelles données Brindle collecte, pourquoi et comment elles sont protégées. Elle
          s'applique à l'application de bureau et à la version web.
        </p>
      </Section>
      <Section n={2} title="Données collectées">
        <h3>Inscription</h3>
        <p>Votre adresse e-mail et votre mot de passe, conservé uniquement sous forme chiffrée par notre hébergeur.</p>
        <h3>Utilisation</h3>
        <p>Les tâches, notes, dossiers, étiquettes, rappels et sessions Pomodoro que vous créez.</p>
        <h3>Contenus générés par l'IA</h3>
        <p>Les textes que vous envoyez aux fonctions d'IA et les réponses obtenues, gardées en cache.</p>
        <h3>Données techniques</h3>
        <p>L'historique des connexions (date, appareil, navigateur) et le journal de sécurité de votre compte.</p>
      </Section>
      <Section n={3} title="Utilisation des données">
        <ul>
          <li>Fournir le service et synchroniser vos données entre vos appareils.</li>
          <li>Produire les suggestions et générations d'IA que vous demandez.</li>
          <li>Protéger votre compte (détection des tentatives de connexion suspectes).</li>
        </ul>
      </Section>
      <Section n={4} title="Bases légales (RGPD)">
        <p>
          L'exécution du contrat pour le service lui-même, notre intérêt légitime pour la sécurité, et votre
          consentement pour tout cookie non essentiel.
        </p>
      </Section>
      <Section n={5} title="Partage des données">
        <p>
          Nous faisons appel à un hébergeur de base de données et à un prestataire d'IA, qui traitent vos données pour
          notre compte. Nous ne vendons jamais vos données. Nous ne les communiquons aux autorités que lorsque la loi
          nous y oblige.
        </p>
      </Section>
      <Section n={6} title="Stockage et sécurité">
        <p>
          Vos données sont hébergées par notre fournisseur de base de données. Les textes de vos notes et tâches et vos clés d'API sont
          chiffrés (AES-256) au repos ; les échanges passent par des connexions chiffrées. Une copie de vos données
          reste sur votre appareil pour que Brindle fonctionne hors ligne : les modifications faites hors ligne y
          restent jusqu'à ce que vous appuyiez sur « Sync ».
        </p>
      </Section>
      <Section n={7} title="Durées de conservation">
        <p>
          Vos données sont conservées tant que votre compte existe et supprimées à sa suppression ; l'historique de
          connexion est conservé au plus douze mois.
        </p>
      </Section>
      <Section n={8} title="Vos droits">
        <p>
          Vous disposez des droits d'accès, de rectification, d'effacement, de limitation, d'opposition et de
          portabilité. La page Profil vous permet d'exporter vos données (JSON ou CSV) et de supprimer votre compte.
          Pour toute autre demande, écrivez à <a href={`mailto:${PRIVACY_CONTACT}`}>{PRIVACY_CONTACT}</a>. Vous pouvez
          aussi saisir la CNIL.
        </p>
      </Section>
      <Section n={9} title="Cookies">
        <p>
          Voir notre <a href="/cookies">Politique des Cookies</a>.
        </p>
      </Section>
      <Section n={10} title="Modifications">
        <p>Toute modification importante vous sera signalée ; la date de mise à jour figure en haut de la page.</p>
      </Section>
      <Section n={11} title="Contact">
        <p>
          Questions sur vos données : <a href={`mailto:${PRIVACY_CONTACT}`}>{PRIVACY_CONTACT}</a>.
        </p>
      </Section>
      <Section n={12} title="Responsable du traitement">
        <p>
          L'éditeur de Brindle est responsable du traitement. Contact juridique :{" "}
          <a href={`mailto:${LEGAL_CONTACT}`}>{LEGAL_CONTACT}</a>.
        </p>
      </Section>
    </LegalFrame>
  );
}
