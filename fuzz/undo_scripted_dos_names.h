// Gives the DOS and BIOS calls their own names back (see scripted_dos_names.h).
// No include guard: it undoes the names wherever it is included.

#undef dos_command_tail
#undef dos_get_version
#undef dos_initial_stack_top
#undef dos_resize_memory
#undef dos_allocate_memory
#undef dos_resize_block
#undef dos_terminate
#undef dos_terminate_old
#undef dos_get_country_info
#undef dos_set_disk_transfer_address
#undef dos_get_date
#undef dos_get_time
#undef dos_get_current_drive
#undef dos_get_current_directory
#undef dos_find_first
#undef dos_find_next
#undef dos_open_file
#undef dos_close_file
#undef dos_read_file
#undef dos_set_attributes
#undef dos_set_file_date_time
#undef dos_get_device_info
#undef dos_force_duplicate
#undef dos_display_output
#undef dos_display_string
#undef bios_key_waiting
#undef bios_read_key
#undef bios_video_state
