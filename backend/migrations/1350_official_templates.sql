-- The official project templates every signed-in user sees (is_predefined, no author). They are
-- the product's, not user data: a data reset (scripts/backend reset, the tests' reset) empties the
-- table and then calls this function again. Fixed ids, so a second call changes nothing.
CREATE OR REPLACE FUNCTION brindle_internal.seed_official_templates() RETURNS void
LANGUAGE sql
AS $seed$
INSERT INTO public.project_templates
  (id, user_id, name, description, category, icon, color, structure, tags, complexity_estimate,
   duration_estimate, is_public, is_predefined)
VALUES
  ('6f1c2a10-0000-4000-8000-000000000001', NULL, 'Site Web Full Stack',
   'Un site web complet : conception, développement, tests et mise en ligne.', 'web', 'Globe', '#3b82f6',
   '{"folders": [{"name": "Design"}, {"name": "Frontend"}, {"name": "Backend"}],
     "tasks": [{"title": "Définir les maquettes", "priority": "high"},
               {"title": "Mettre en place le dépôt et l''intégration continue", "priority": "medium"},
               {"title": "Développer l''API", "priority": "high"},
               {"title": "Intégrer les pages", "priority": "medium"},
               {"title": "Tests et recette", "priority": "medium"},
               {"title": "Mise en production", "priority": "high"}],
     "notes": [{"title": "Cahier des charges", "content": "# Cahier des charges\n\n## Objectifs\n\n## Périmètre\n"}],
     "checklist": ["Nom de domaine réservé", "Hébergement choisi", "Sauvegardes en place"]}'::jsonb,
   '["web", "développement"]'::jsonb, 'complex', 60, true, true),
  ('6f1c2a10-0000-4000-8000-000000000002', NULL, 'Lancement Marketing',
   'Préparer et mener une campagne de lancement.', 'marketing', 'TrendingUp', '#ec4899',
   '{"folders": [{"name": "Campagne"}],
     "tasks": [{"title": "Définir la cible", "priority": "high"},
               {"title": "Rédiger les messages clés", "priority": "medium"},
               {"title": "Planifier les publications", "priority": "medium"},
               {"title": "Mesurer les résultats", "priority": "low"}],
     "notes": [{"title": "Plan de communication", "content": "# Plan de communication\n\n- Canaux\n- Calendrier\n"}],
     "checklist": ["Budget validé", "Visuels prêts"]}'::jsonb,
   '["marketing"]'::jsonb, 'medium', 30, true, true),
  ('6f1c2a10-0000-4000-8000-000000000003', NULL, 'Organisation d''Événement',
   'Du choix du lieu au bilan : tout pour organiser un événement.', 'event', 'Calendar', '#f59e0b',
   '{"folders": [{"name": "Logistique"}, {"name": "Communication"}],
     "tasks": [{"title": "Réserver le lieu", "priority": "high"},
               {"title": "Envoyer les invitations", "priority": "medium"},
               {"title": "Commander le traiteur", "priority": "medium"},
               {"title": "Faire le bilan", "priority": "low"}],
     "notes": [{"title": "Programme", "content": "# Programme\n\n| Heure | Activité |\n|---|---|\n"}],
     "checklist": ["Assurance", "Plan d''accès envoyé"]}'::jsonb,
   '["événement"]'::jsonb, 'simple', 14, true, true)
ON CONFLICT (id) DO NOTHING;
$seed$;

SELECT brindle_internal.seed_official_templates();
