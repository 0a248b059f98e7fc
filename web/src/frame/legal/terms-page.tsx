// The terms of use.
import { LEGAL_CONTACT, LEGAL_REVISED, LegalFrame, Section, SUPPORT_CONTACT } from "./legal-frame";

export function TermsPage() {
  return (
    <LegalFrame title="Conditions Générales d'Utilisation" revised={LEGAL_REVISED}>
      <Section n={1} title="Acceptation des conditions">
        <p>En créant un compte ou en utilisant Brindle, vous acceptez les présentes conditions.</p>
      </Section>
      <Section n={2} title="Description du service">
        <p>
          Brindle est un assistant de productivité : tâches, notes, tableaux kanban, calendrier, rappels, minuteur
          Pomodoro et fonctions d'IA, utilisable hors ligne et synchronisé avec votre compte.
        </p>
      </Section>
      <Section n={3} title="Inscription et compte">
        <p>
          Vous fournissez une adresse e-mail valide et gardez votre mot de passe secret. Vous êtes responsable de
          l'activité de votre compte.
        </p>
      </Section>
      <Section n={4} title="Utilisation du service">
        <h3>Usages autorisés</h3>
        <p>Un usage personnel ou professionnel conforme à la loi.</p>
        <h3>Usages interdits</h3>
        <ul>
          <li>Tenter d'accéder aux données d'autres utilisateurs ou de contourner les protections du service.</li>
          <li>Publier ou générer des contenus illicites.</li>
          <li>Surcharger volontairement le service.</li>
        </ul>
      </Section>
      <Section n={5} title="Génération IA et API du fournisseur d'IA">
        <p>
          Les fonctions d'IA s'appuient sur l'API d'un fournisseur d'IA. Chaque utilisation consomme un crédit, sauf
          si vous enregistrez votre propre clé d'API, auquel cas les conditions et la facturation de ce fournisseur
          s'appliquent. Les réponses de l'IA peuvent être inexactes : vérifiez-les.
        </p>
      </Section>
      <Section n={6} title="Propriété intellectuelle">
        <p>Vos contenus restent les vôtres. L'application, sa marque et son code appartiennent à l'éditeur.</p>
      </Section>
      <Section n={7} title="Tarifs et paiements">
        <p>
          Brindle est gratuit avec un nombre de crédits d'IA inclus. Toute offre payante sera présentée avec son prix
          avant souscription.
        </p>
      </Section>
      <Section n={8} title="Résiliation">
        <p>
          Vous pouvez supprimer votre compte à tout moment depuis la page Profil. Nous pouvons suspendre un compte qui
          enfreint ces conditions.
        </p>
      </Section>
      <Section n={9} title="Disponibilité et maintenance">
        <p>
          Nous nous efforçons de garder le service disponible ; des interruptions pour maintenance peuvent survenir.
          Vos données locales restent utilisables pendant ce temps.
        </p>
      </Section>
      <Section n={10} title="Limitation de responsabilité">
        <p>
          Le service est fourni en l'état. Dans les limites de la loi, l'éditeur n'est pas responsable des dommages
          indirects liés à son utilisation.
        </p>
      </Section>
      <Section n={11} title="Confidentialité">
        <p>
          Le traitement de vos données est décrit dans notre <a href="/privacy">Politique de Confidentialité</a>.
        </p>
      </Section>
      <Section n={12} title="Modifications">
        <p>Nous pouvons modifier ces conditions ; les changements importants vous seront signalés.</p>
      </Section>
      <Section n={13} title="Droit applicable">
        <p>Ces conditions sont régies par le droit français ; les tribunaux français sont compétents.</p>
      </Section>
      <Section n={14} title="Divers">
        <p>Si une clause est jugée invalide, les autres restent applicables.</p>
      </Section>
      <Section n={15} title="Contact">
        <p>
          Support : <a href={`mailto:${SUPPORT_CONTACT}`}>{SUPPORT_CONTACT}</a> — questions juridiques :{" "}
          <a href={`mailto:${LEGAL_CONTACT}`}>{LEGAL_CONTACT}</a>.
        </p>
      </Section>
    </LegalFrame>
  );
}
