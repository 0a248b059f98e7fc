// How each kind of activity is shown: its French label and its icon.
import {
  AlertTriangle,
  CheckSquare,
  Download,
  FileText,
  Folder,
  Key,
  LogIn,
  LogOut,
  Mail,
  Settings,
  Shield,
  Trash2,
  type LucideIcon,
} from "lucide-react";

const types: Record<string, { label: string; icon: LucideIcon }> = {
  login: { label: "Connexion", icon: LogIn },
  logout: { label: "Déconnexion", icon: LogOut },
  password_change: { label: "Changement de mot de passe", icon: Shield },
  email_change: { label: "Changement d'email", icon: Mail },
  account_deletion: { label: "Suppression de compte", icon: Trash2 },
  task_created: { label: "Tâche créée", icon: CheckSquare },
  task_updated: { label: "Tâche modifiée", icon: CheckSquare },
  task_deleted: { label: "Tâche supprimée", icon: CheckSquare },
  note_created: { label: "Note créée", icon: FileText },
  note_updated: { label: "Note modifiée", icon: FileText },
  note_deleted: { label: "Note supprimée", icon: FileText },
  folder_created: { label: "Dossier créé", icon: Folder },
  folder_updated: { label: "Dossier modifié", icon: Folder },
  folder_deleted: { label: "Dossier supprimé", icon: Folder },
  data_exported: { label: "Données exportées", icon: Download },
  api_key_updated: { label: "Clé API mise à jour", icon: Key },
  preferences_updated: { label: "Préférences mises à jour", icon: Settings },
  security_alert: { label: "Alerte de sécurité", icon: AlertTriangle },
};

export function activityType(type: string): { label: string; icon: LucideIcon } {
  return types[type] ?? { label: type, icon: Settings };
}
